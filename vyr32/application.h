/* The stand-in host library vyr32.dll, application side: what a program
 * that plays sound through a provider calls. Plain C (C89 with <stdint.h>);
 * C++ programs (C++11 or later) also get vyr32::Entry, which binds one entry
 * and holds the host mutex around each call.
 *
 * Calling conventions on 32-bit Windows: the vyr32_* functions are cdecl,
 * the ZOR_* host functions __stdcall (VYR32_HOST_CALL). vyr32.dll exports
 * all of them by their bare names; link with lib/libvyr32.a (mingw),
 * lib/vyr32.lib (MSVC's linker, lld) or an import library made from
 * lib/vyr32.def. See docs/api.md, "The host".
 */
#ifndef VYR32_APPLICATION_H
#define VYR32_APPLICATION_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define VYR32_HOST_CALL __stdcall
#else
#define VYR32_HOST_CALL
#endif

#if !defined(_WIN32)
#define VYR32_API
#elif defined(VYR32_BUILDING)
#define VYR32_API __declspec(dllexport)
#else
#define VYR32_API __declspec(dllimport)
#endif

/* One row of a registered interface, as the broker keeps it: 16 bytes on
 * 32-bit Windows. A function row has kind VYR32_ROW_FUNCTION and the
 * function's address in token; an attribute row has kind
 * VYR32_ROW_ATTRIBUTE and the attribute's token. */
typedef struct VYR32_ROW {
    uintptr_t kind;
    uintptr_t name; /* address of the entry's name, a zero-terminated text */
    uintptr_t token;
    uintptr_t subtype;
} VYR32_ROW;

#define VYR32_ROW_FUNCTION 0u
#define VYR32_ROW_ATTRIBUTE 1u

/* Preferences an application may read or set before vyr32_startup (the
 * output reads 37 and 38 when it opens). */
#define VYR32_PREFERENCE_VOLUME 2   /* a new voice's volume, 0 to 127; default 127 */
#define VYR32_PREFERENCE_LOCK_DS 18 /* nonzero: DirectSound calls under the global lock; 1 */
#define VYR32_PREFERENCE_DS_3D 37   /* nonzero: a primary buffer with 3D control; 1 */
#define VYR32_PREFERENCE_WAVEOUT 38 /* nonzero: play through nothing (waveOut); 0 */

#ifdef __cplusplus
extern "C" {
#endif

/* Opens DirectSound's default device with a 44,100 Hz 16-bit stereo primary
 * buffer. Answers 1, or 0 with the reason in the host's error text ("no
 * audio device: DirectSoundCreate failed (0x80070057)" on a machine without
 * one). */
VYR32_API int32_t vyr32_startup(void);
/* Closes the output and ends the timer thread. Deactivate and unload
 * providers first: one still loaded is deactivated and unloaded here, and
 * the host says so. Until vyr32_startup and after vyr32_shutdown the host
 * refuses every entry but those that name and count a provider (docs/api.md,
 * "What the host checks"). */
VYR32_API void vyr32_shutdown(void);

/* Loads a provider library; its entry point registers its interfaces.
 * Answers the provider handle, or 0 with "cannot load provider PATH (error
 * N)" in the host's error text (N from GetLastError: 126, the file or a
 * library it needs is missing; 193, not a 32-bit Windows library). */
VYR32_API uint32_t vyr32_load_provider(const char* path);
/* Unloads it; its interfaces are gone afterwards, and the host refuses a
 * call through an entry kept from before. Deactivate it first: an active
 * provider is deactivated here, and the host says so. */
VYR32_API void vyr32_unload_provider(uint32_t provider);

/* The first provider that has registered the interface, or 0. */
VYR32_API uint32_t vyr32_find_provider(const char* interface_name);
/* Number of rows the provider registered under the name, or -1 if none. */
VYR32_API int32_t vyr32_interface_rows(uint32_t provider, const char* interface_name);
/* Copies row `index` into *row; its name points at the broker's copy, valid
 * until the interface is unregistered. Answers 1, or 0 if there is no such
 * row. */
VYR32_API int32_t vyr32_interface_row(uint32_t provider, const char* interface_name, int32_t index,
                                      VYR32_ROW* row);
/* Looks an entry up by name. Answers 1 and copies the row into *row (when
 * row is not null), or 0. A function row's token is the address to call:
 * for an entry of sorvane/provider.h, the host's gate in front of the
 * provider's function, through which the host sees each call. */
VYR32_API int32_t vyr32_find_entry(uint32_t provider, const char* interface_name,
                                   const char* entry_name, VYR32_ROW* row);

/* Copies the host's last error text into out (always terminated, cut to
 * size - 1 characters) and answers how many texts have been set so far (0:
 * none yet, and out is empty). A success does not clear the text. */
VYR32_API uint32_t vyr32_last_error(char* out, uint32_t size);

/* The host mutex. Every provider entry is called with it held; the host
 * holds it around its timer callbacks, so also inside an end callback. It
 * is recursive: a thread that holds it may take it again, and gives it back
 * as often as it took it. */
void VYR32_HOST_CALL ZOR_lock_mutex(void);
void VYR32_HOST_CALL ZOR_unlock_mutex(void);

/* Host preferences (numbers 0 to 63; others answer 0 and keep nothing).
 * Setting one answers the value it replaces. */
int32_t VYR32_HOST_CALL ZOR_get_preference(uint32_t number);
int32_t VYR32_HOST_CALL ZOR_set_preference(uint32_t number, int32_t value);

#ifdef __cplusplus
}

/* The helpers are the application's: the host's own sources, which define
 * and export the functions they call, go without them. */
#if !defined(VYR32_BUILDING)
namespace vyr32 {

/* Holds the host mutex for its lifetime. */
class MutexHold {
  public:
    MutexHold() {
        ZOR_lock_mutex();
    }
    ~MutexHold() {
        ZOR_unlock_mutex();
    }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;
};

/* An entry of a registered interface with its signature, for example
 * Entry<int32_t(int32_t)>. Calling it holds the host mutex around the call. */
template <typename Signature> class Entry;

template <typename R, typename... A> class Entry<R(A...)> {
  public:
    using Function = R(VYR32_HOST_CALL*)(A...);

    /* Finds the entry; answers false if it is missing or not a function. */
    bool bind(uint32_t provider, const char* interface_name, const char* entry_name) {
        VYR32_ROW row{};
        if (vyr32_find_entry(provider, interface_name, entry_name, &row) == 0 ||
            row.kind != VYR32_ROW_FUNCTION || row.token == 0) {
            function_ = nullptr;
            return false;
        }
        function_ = reinterpret_cast<Function>(row.token);
        return true;
    }

    explicit operator bool() const {
        return function_ != nullptr;
    }

    R operator()(A... args) const {
        MutexHold hold;
        return function_(args...);
    }

  private:
    Function function_ = nullptr;
};

} // namespace vyr32
#endif
#endif

#endif /* VYR32_APPLICATION_H */
