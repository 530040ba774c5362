#include "space/cone.h"

#include "host/ds_lock.h"
#include "space/deferred.h"
#include "voices/slots.h"
#include "voices/volume.h"

namespace {
constexpr int32_t CONE_VOLUME_MIN = 0;
constexpr int32_t CONE_VOLUME_MAX = 127;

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

void apply_cone(SAMPLE3D* sample) {
    int32_t volume = sample->cone_outside_volume;
    if (volume > CONE_VOLUME_MAX) {
        volume = CONE_VOLUME_MAX;
    } else if (volume < CONE_VOLUME_MIN) {
        volume = CONE_VOLUME_MIN;
    }
    sample->cone_outside_volume = volume;
    const float attenuation =
        volume_to_attenuation(static_cast<float>(CONE_VOLUME_MIN),
                              static_cast<float>(CONE_VOLUME_MAX), static_cast<float>(volume));

    IDirectSound3DBuffer* buffer_3d = relaxed_load(sample->buffer_3d);
    ds_lock();
    const DEFERRED_BATCH batch = begin_deferred();
    buffer_3d->vtbl->SetConeAngles(buffer_3d, cone_degrees(sample->cone_inner_angle),
                                   cone_degrees(sample->cone_outer_angle), batch.apply);
    buffer_3d->vtbl->SetConeOutsideVolume(buffer_3d, round_half_even(attenuation), batch.apply);
    commit_deferred(batch);
    ds_unlock();
}

void HOST_CALL Y3D_set_3D_sample_cone(SAMPLE3D* sample, float inner_angle, float outer_angle,
                                      int32_t outside_volume) {
    if (voice_is_free(sample)) {
        return;
    }
    // Stored as passed; apply_cone clamps the volume once there is a buffer
    // to send it to.
    sample->cone_inner_angle = inner_angle;
    sample->cone_outer_angle = outer_angle;
    sample->cone_outside_volume = outside_volume;
    if (relaxed_load(sample->buffer_3d) != nullptr) {
        apply_cone(sample);
    }
}

void HOST_CALL Y3D_3D_sample_cone(SAMPLE3D* sample, float* inner_angle, float* outer_angle,
                                  int32_t* outside_volume) {
    if (voice_is_free(sample)) {
        return;
    }
    if (inner_angle != nullptr) {
        *inner_angle = sample->cone_inner_angle;
    }
    if (outer_angle != nullptr) {
        *outer_angle = sample->cone_outer_angle;
    }
    if (outside_volume != nullptr) {
        *outside_volume = sample->cone_outside_volume;
    }
}
