#pragma once

// The stand-in host library, application side: what a program that plays
// sound through a provider calls. The provider side (the broker, preferences,
// locks, timers, error text and the DirectSound output) is declared in
// host/host_library.h and exported by vyr32.dll under the same bare names.

#include <cstdint>

#include "host/host_library.h"
#include "sorvane/provider.h"

#if defined(VYR32_BUILDING)
#define VYR32_API __declspec(dllexport)
#else
#define VYR32_API __declspec(dllimport)
#endif

// Preference defaults of a fresh host.
constexpr int32_t VYR32_DEFAULT_VOLUME = SORVANE_VOLUME_MAX; // preference 2
constexpr int32_t VYR32_DEFAULT_LOCK_DS = 1;    // preference 18: DirectSound under the global lock
constexpr int32_t VYR32_DEFAULT_DS_READY = 1;   // preference 37: primary buffer with 3D control
constexpr int32_t VYR32_DEFAULT_WAVEOUT = 0;    // preference 38: play through DirectSound
constexpr uint32_t VYR32_PREFERENCE_COUNT = 64; // numbers 0 to 63 are kept

// What the output is doing.
constexpr int32_t VYR32_OUTPUT_CLOSED = 0;
constexpr int32_t VYR32_OUTPUT_DIRECTSOUND = 1;
constexpr int32_t VYR32_OUTPUT_SILENT = 2; // preference 38: plays through nothing

// The primary buffer's format.
constexpr uint32_t VYR32_OUTPUT_RATE = 44100;
constexpr uint16_t VYR32_OUTPUT_BITS = 16;
constexpr uint16_t VYR32_OUTPUT_CHANNELS = 2;

extern "C" {

// Opens the digital output as the preferences ask. Answers 1, or 0 with the
// reason in the host's error text.
VYR32_API int32_t vyr32_startup(void);
// Closes the output and ends the timer thread. Every timer must be released.
VYR32_API void vyr32_shutdown(void);
VYR32_API int32_t vyr32_output_state(void);

// Loads a provider library; its entry point registers its interfaces. Answers
// the provider handle, or 0 with the reason in the host's error text.
VYR32_API uint32_t vyr32_load_provider(const char* path);
// Unloads it; its interfaces are gone afterwards.
VYR32_API void vyr32_unload_provider(uint32_t provider);

// The first provider that has registered the interface, or 0.
VYR32_API uint32_t vyr32_find_provider(const char* interface_name);
// Number of rows the provider registered under the name, or -1 if none.
VYR32_API int32_t vyr32_interface_rows(uint32_t provider, const char* interface_name);
// Copies row `index`; its name points at the broker's copy, valid until the
// interface is unregistered. Answers 1, or 0 if there is no such row.
VYR32_API int32_t vyr32_interface_row(uint32_t provider, const char* interface_name, int32_t index,
                                      INTERFACE_ENTRY* row);
// Looks an entry up by name. Answers 1 and copies the row, or 0.
VYR32_API int32_t vyr32_find_entry(uint32_t provider, const char* interface_name,
                                   const char* entry_name, INTERFACE_ENTRY* row);

// Copies the host's last error text into `out` (always terminated) and
// answers how many texts have been set so far (0: none yet).
VYR32_API uint32_t vyr32_last_error(char* out, uint32_t size);

// Misuse the host has seen: a lock or mutex given back by a thread that did
// not hold it, an unknown timer handle, a broker call with a bad handle, a
// library that left interfaces registered at unload. Answers the count and
// copies the latest description.
VYR32_API uint32_t vyr32_faults(char* out, uint32_t size);

// Calls that timers have made so far, and the thread they run on (0 before
// the first timer is registered).
VYR32_API uint32_t vyr32_timer_calls(uint32_t timer);
VYR32_API uint32_t vyr32_timer_thread_id(void);

// Timing of the timer callbacks, for benchmarks; off until asked for.
// Turning it on starts the totals from zero; turning it off keeps them.
struct VYR32_TIMER_TOTALS {
    uint32_t callbacks;       // callbacks run while timing was on
    int64_t inside_ticks;     // performance-counter ticks spent inside them
    int64_t ticks_per_second; // the performance counter's frequency
    int64_t thread_cpu_100ns; // the timer thread's CPU time since it started, user plus kernel
};
VYR32_API void vyr32_time_timers(int32_t on);
VYR32_API void vyr32_timer_totals(VYR32_TIMER_TOTALS* out);

// Whether the calling thread holds the host mutex or the global lock.
VYR32_API int32_t vyr32_holds_mutex(void);
VYR32_API int32_t vyr32_holds_lock(void);

// A game loading a level: takes the host mutex on the calling thread, sleeps
// for the given time and gives it back. Timer callbacks due meanwhile wait.
VYR32_API void vyr32_hold_mutex(uint32_t milliseconds);
}

namespace vyr32 {

// Holds the host mutex for its lifetime, as the host does around every entry
// call.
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

// An entry of a registered interface with its signature. Calling it holds the
// host mutex around the call.
template <typename Signature> class Entry;

template <typename R, typename... A> class Entry<R(A...)> {
  public:
    using Function = R(HOST_CALL*)(A...);

    // Finds the entry; answers false if it is missing or not a function.
    bool bind(uint32_t provider, const char* interface_name, const char* entry_name) {
        INTERFACE_ENTRY row{};
        if (vyr32_find_entry(provider, interface_name, entry_name, &row) == 0 ||
            row.kind != ENTRY_FUNCTION || row.token == 0) {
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
