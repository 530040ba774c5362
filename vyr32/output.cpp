#include <cstdio>
#include <cstdlib>

#include "host/wave_format.h"
#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

// The host's digital output: DirectSound's default device with a primary
// buffer of 44100 Hz, 16-bit stereo, opened as preferences 37 and 38 say at
// the moment it opens. Every DirectSound call here is made under the global
// lock, which is also what preference 18 asks of the provider.

namespace {

void* dsound_module;
DIRECTSOUNDCREATE directsound_create;
IDirectSound* direct_sound;
IDirectSoundBuffer* primary_buffer;
int32_t output_state = VYR32_OUTPUT_CLOSED;
int release_depth;    // nesting of ZOR_digital_handle_release
bool open_at_release; // the output was open when the first release came

void fail(const char* what, HRESULT result) {
    char text[160];
    snprintf(text, sizeof text, "%s failed (0x%08lX)", what, static_cast<unsigned long>(result));
    set_error_text(text);
}

bool open_directsound() {
    // VYR32_DSOUND names a library to load in place of the system's, such
    // as the tests' fault-injecting one; it is read once, when first loaded.
    static char library[128] = "dsound.dll";
    if (dsound_module == nullptr) {
        const char* chosen = std::getenv("VYR32_DSOUND");
        snprintf(library, sizeof library, "%s",
                 chosen != nullptr && chosen[0] != '\0' ? chosen : "dsound.dll");
        dsound_module = platform::load_library(library, nullptr);
        if (dsound_module == nullptr) {
            char text[160];
            snprintf(text, sizeof text, "%s could not be loaded", library);
            set_error_text(text);
            return false;
        }
        directsound_create = reinterpret_cast<DIRECTSOUNDCREATE>(
            platform::find_symbol(dsound_module, "DirectSoundCreate"));
    }
    if (directsound_create == nullptr) {
        char text[160];
        snprintf(text, sizeof text, "%s has no DirectSoundCreate", library);
        set_error_text(text);
        return false;
    }

    IDirectSound* ds = nullptr;
    HRESULT result = directsound_create(nullptr, &ds, nullptr);
    if (result < 0 || ds == nullptr) {
        // What Wine answers without a sound card, and what Windows answers
        // without a driver: say it in the user's words, the code after it.
        const auto code = static_cast<uint32_t>(result);
        fail(code == 0x80070057u || code == 0x88780078u ? "no audio device: DirectSoundCreate"
                                                        : "DirectSoundCreate",
             result);
        return false;
    }
    result = ds->vtbl->SetCooperativeLevel(ds, nullptr, DSSCL_PRIORITY);
    if (result < 0) {
        // Windows wants a window for the focus; creating one is slow under
        // Wine, hence only when a null one is refused.
        void* window = platform::hidden_window();
        result =
            window != nullptr ? ds->vtbl->SetCooperativeLevel(ds, window, DSSCL_PRIORITY) : result;
    }
    if (result < 0) {
        fail("SetCooperativeLevel(DSSCL_PRIORITY)", result);
        ds->vtbl->Release(ds);
        return false;
    }

    // Preference 37 off leaves the primary buffer without 3D control, so no
    // 3D listener can be had from it.
    DSBUFFERDESC description{};
    description.dwSize = DSBUFFERDESC_BYTES;
    description.dwFlags = DSBCAPS_PRIMARYBUFFER;
    if (ZOR_get_preference(VYR32_PREFERENCE_DS_3D) != 0) {
        description.dwFlags |= DSBCAPS_CTRL3D;
    }
    IDirectSoundBuffer* primary = nullptr;
    result = ds->vtbl->CreateSoundBuffer(ds, &description, &primary, nullptr);
    if (result < 0 || primary == nullptr) {
        fail("CreateSoundBuffer(primary)", result);
        ds->vtbl->Release(ds);
        return false;
    }

    WAVEFORMATEX format = pcm_format(VYR32_OUTPUT_CHANNELS, VYR32_OUTPUT_BITS, VYR32_OUTPUT_RATE);
    result = primary->vtbl->SetFormat(primary, &format);
    if (result < 0) {
        fail("SetFormat(44100 Hz, 16-bit, stereo)", result);
        primary->vtbl->Release(primary);
        ds->vtbl->Release(ds);
        return false;
    }

    direct_sound = ds;
    primary_buffer = primary;
    return true;
}

} // namespace

bool output_open() {
    owned_lock_enter(global_lock);
    bool opened = true;
    if (output_state == VYR32_OUTPUT_CLOSED) {
        if (ZOR_get_preference(VYR32_PREFERENCE_WAVEOUT) != 0) {
            output_state = VYR32_OUTPUT_SILENT; // stands for waveOut: plays through nothing
        } else if (open_directsound()) {
            output_state = VYR32_OUTPUT_DIRECTSOUND;
        } else {
            opened = false;
        }
    }
    owned_lock_leave(global_lock);
    return opened;
}

void output_close() {
    owned_lock_enter(global_lock);
    if (primary_buffer != nullptr) {
        primary_buffer->vtbl->Release(primary_buffer);
        primary_buffer = nullptr;
    }
    if (direct_sound != nullptr) {
        direct_sound->vtbl->Release(direct_sound);
        direct_sound = nullptr;
    }
    output_state = VYR32_OUTPUT_CLOSED;
    owned_lock_leave(global_lock);
}

extern "C" {

VYR32_API void HOST_CALL ZOR_digital_handle_release(void* /*driver*/) {
    VYR32_UNDER_MUTEX("ZOR_digital_handle_release");
    owned_lock_enter(global_lock);
    if (release_depth++ == 0) {
        open_at_release = output_state != VYR32_OUTPUT_CLOSED;
        output_close();
    }
    owned_lock_leave(global_lock);
}

VYR32_API void HOST_CALL ZOR_digital_handle_reacquire(void* /*driver*/) {
    VYR32_UNDER_MUTEX("ZOR_digital_handle_reacquire");
    owned_lock_enter(global_lock);
    if (release_depth == 0) {
        owned_lock_leave(global_lock);
        report_fault("digital_handle_reacquire without a release");
        return;
    }
    if (--release_depth == 0 && open_at_release) {
        output_open(); // a failure is in the host's error text
    }
    owned_lock_leave(global_lock);
}

VYR32_API void HOST_CALL ZOR_get_DirectSound_info(void* /*driver*/, IDirectSound** ds,
                                                  IDirectSoundBuffer** primary) {
    VYR32_UNDER_MUTEX("ZOR_get_DirectSound_info");
    owned_lock_enter(global_lock);
    if (ds != nullptr) {
        *ds = direct_sound;
    }
    if (primary != nullptr) {
        *primary = primary_buffer;
    }
    owned_lock_leave(global_lock);
}

VYR32_API int32_t vyr32_output_state(void) {
    return output_state;
}
}
