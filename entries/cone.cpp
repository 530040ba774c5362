/*
 * Sets and reads back a voice's sound cone, for allocated voices only. The setter hands all three
 * values to the engine together, while the getter reads the stored fields and does not ask
 * DirectSound.
 */
#include "entries/cone.h"

#include "engine/cone.h"
#include "engine/voice.h"

void HOST_CALL Y3D_set_3D_sample_cone(SAMPLE3D* handle, float inner_angle, float outer_angle,
                                      int32_t outside_volume) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    set_cone(*voice, inner_angle, outer_angle, outside_volume);
}

void HOST_CALL Y3D_3D_sample_cone(SAMPLE3D* handle, float* inner_angle, float* outer_angle,
                                  int32_t* outside_volume) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    // The host's variables stay unwritten here, so a caller cannot take them as filled in.
    if (!voice) {
        return;
    }
    const SAMPLE3D& sample = voice->sample;
    // Each output is optional: null skips that value alone.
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
