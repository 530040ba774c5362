#include "entries/cone.h"

#include "engine/cone.h"
#include "engine/voice.h"

void HOST_CALL Y3D_set_3D_sample_cone(SAMPLE3D* handle, float inner_angle, float outer_angle,
                                      int32_t outside_volume) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    // Stored as passed; apply_cone clamps the volume once there is a buffer
    // to send it to.
    SAMPLE3D& sample = voice->sample;
    sample.cone_inner_angle.store(inner_angle);
    sample.cone_outer_angle.store(outer_angle);
    sample.cone_outside_volume.store(outside_volume);
    if (sample.buffer_3d.load() != nullptr) {
        apply_cone(*voice);
    }
}

void HOST_CALL Y3D_3D_sample_cone(SAMPLE3D* handle, float* inner_angle, float* outer_angle,
                                  int32_t* outside_volume) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    const SAMPLE3D& sample = voice->sample;
    if (inner_angle != nullptr) {
        *inner_angle = sample.cone_inner_angle.load();
    }
    if (outer_angle != nullptr) {
        *outer_angle = sample.cone_outer_angle.load();
    }
    if (outside_volume != nullptr) {
        *outside_volume = sample.cone_outside_volume.load();
    }
}
