#include "engine/cone.h"

#include "engine/float_guard.h"
#include "engine/provider.h"
#include "engine/volume.h"
#include "host/ds_calls.h"

namespace {
constexpr int32_t CONE_VOLUME_MIN = 0;
constexpr int32_t CONE_VOLUME_MAX = MAX_LINEAR_VOLUME;

// An angle no DirectSound takes (they stop at 360), so that it refuses the
// cone and keeps the one it had.
constexpr DWORD REFUSED_ANGLE = 0xFFFFFFFFu;

// Whole degrees as the cone takes them, unsigned, halves to even. What is no
// whole number of degrees in 32 bits (negative, not a number, 2^32 and up)
// goes as an angle DirectSound refuses, not as whatever a conversion makes of
// it.
DWORD cone_degrees(float angle) {
    constexpr float TWO_TO_31 = 2147483648.0f;
    constexpr float TWO_TO_32 = 4294967296.0f;
    if (angle >= TWO_TO_31) {
        // Floats this large are whole numbers already.
        return angle < TWO_TO_32 ? static_cast<DWORD>(angle) : REFUSED_ANGLE;
    }
    // Negative results include NaN, which the conversion answers with 2^31.
    const int32_t degrees = round_half_even(angle);
    return degrees < 0 ? REFUSED_ANGLE : static_cast<DWORD>(degrees);
}
} // namespace

void set_cone(const VOICE& voice, float inner_angle, float outer_angle, int32_t outside_volume) {
    // Stored as passed; apply_cone clamps the volume once there is a buffer
    // to send it to.
    SAMPLE3D& sample = voice.sample;
    sample.cone_inner_angle.store(inner_angle);
    sample.cone_outer_angle.store(outer_angle);
    sample.cone_outside_volume.store(outside_volume);
    if (sample.buffer_3d.load() != nullptr) {
        apply_cone(voice);
    }
}

void apply_cone(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    int32_t volume = sample.cone_outside_volume.load();
    if (volume > CONE_VOLUME_MAX) {
        volume = CONE_VOLUME_MAX;
    } else if (volume < CONE_VOLUME_MIN) {
        volume = CONE_VOLUME_MIN;
    }
    sample.cone_outside_volume.store(volume);
    // The angles are the host's floats, whatever they hold; DirectSound
    // computes on the cone in this thread too.
    const float_guard default_state;
    const DWORD inner = cone_degrees(sample.cone_inner_angle.load());
    const DWORD outer = cone_degrees(sample.cone_outer_angle.load());
    const LONG outside = round_half_even(volume_to_attenuation(static_cast<float>(CONE_VOLUME_MIN),
                                                               static_cast<float>(CONE_VOLUME_MAX),
                                                               static_cast<float>(volume)));
    ds_set_cone(sample.buffer_3d.load(), voice.slot, provider_state.listener_3d.load(), inner,
                outer, outside);
}
