#include <atomic>

#include "vyr32/internal.h"
#include "vyr32/vyr32.h"

// The numbers are the host's own; the provider declares the ones it uses.
static_assert(VYR32_PREFERENCE_VOLUME == PREF_DEFAULT_VOLUME &&
              VYR32_PREFERENCE_LOCK_DS == PREF_LOCK_DIRECTSOUND &&
              VYR32_PREFERENCE_DS_3D == PREF_DIRECTSOUND_READY &&
              VYR32_PREFERENCE_WAVEOUT == PREF_USE_WAVEOUT);

namespace {

struct Preferences {
    Preferences() {
        values[VYR32_PREFERENCE_VOLUME] = VYR32_DEFAULT_VOLUME;
        values[VYR32_PREFERENCE_LOCK_DS] = VYR32_DEFAULT_LOCK_DS;
        values[VYR32_PREFERENCE_DS_3D] = VYR32_DEFAULT_DS_READY;
        values[VYR32_PREFERENCE_WAVEOUT] = VYR32_DEFAULT_WAVEOUT;
    }
    std::atomic<int32_t> values[VYR32_PREFERENCE_COUNT] = {};
};

Preferences preferences;

} // namespace

extern "C" {

// Numbers past the table answer 0 and keep nothing.
VYR32_API int32_t HOST_CALL ZOR_get_preference(uint32_t number) {
    VYR32_UNDER_MUTEX("ZOR_get_preference");
    if (number >= VYR32_PREFERENCE_COUNT) {
        return 0;
    }
    return preferences.values[number];
}

// Answers the value it replaces. The output reads preferences 37 and 38 only
// when it opens, so a change takes effect at the next reacquire.
VYR32_API int32_t HOST_CALL ZOR_set_preference(uint32_t number, int32_t value) {
    VYR32_UNDER_MUTEX("ZOR_set_preference");
    if (number >= VYR32_PREFERENCE_COUNT) {
        return 0;
    }
    return preferences.values[number].exchange(value);
}
}
