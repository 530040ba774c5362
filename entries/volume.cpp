/*
 * Sets and reads a voice's volume, obstruction and occlusion. Setters resolve the handle with
 * allocated_voice_of and pass the voice to the engine; getters read the matching SAMPLE3D field
 * through allocated_field.
 */
#include "entries/volume.h"

#include "engine/float_return.h"
#include "engine/voice.h"
#include "engine/volume.h"

void HOST_CALL Y3D_set_3D_sample_volume(SAMPLE3D* handle, int32_t volume) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    // A handle without an allocated voice is ignored, and the host gets no sign of it.
    if (!voice) {
        return;
    }
    set_volume(*voice, volume);
}

int32_t HOST_CALL Y3D_3D_sample_volume(SAMPLE3D* handle) {
    return allocated_field(handle, &SAMPLE3D::volume);
}

void HOST_CALL Y3D_set_3D_sample_obstruction(SAMPLE3D* handle, float factor) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        set_obstruction(*voice, factor);
    }
}

RETURNED_FLOAT HOST_CALL Y3D_3D_sample_obstruction(SAMPLE3D* handle) {
    // The pointer to member picks the field, so one helper serves both integer and float getters.
    return float_return(allocated_field(handle, &SAMPLE3D::obstruction));
}

void HOST_CALL Y3D_set_3D_sample_occlusion(SAMPLE3D* handle, float factor) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        set_occlusion(*voice, factor);
    }
}

RETURNED_FLOAT HOST_CALL Y3D_3D_sample_occlusion(SAMPLE3D* handle) {
    return float_return(allocated_field(handle, &SAMPLE3D::occlusion));
}
