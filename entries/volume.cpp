#include "entries/volume.h"

#include "engine/float_return.h"
#include "engine/voice.h"
#include "engine/volume.h"

void HOST_CALL Y3D_set_3D_sample_volume(SAMPLE3D* handle, int32_t volume) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    set_volume(*voice, volume);
}

int32_t HOST_CALL Y3D_3D_sample_volume(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return voice ? voice->sample.volume.load() : 0;
}

void HOST_CALL Y3D_set_3D_sample_obstruction(SAMPLE3D* handle, float factor) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        set_obstruction(*voice, factor);
    }
}

RETURNED_FLOAT HOST_CALL Y3D_3D_sample_obstruction(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return float_return(voice ? voice->sample.obstruction.load() : 0.0f);
}

void HOST_CALL Y3D_set_3D_sample_occlusion(SAMPLE3D* handle, float factor) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        set_occlusion(*voice, factor);
    }
}

RETURNED_FLOAT HOST_CALL Y3D_3D_sample_occlusion(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return float_return(voice ? voice->sample.occlusion.load() : 0.0f);
}
