#include "entries/volume.h"

#include "engine/float_return.h"
#include "engine/voice.h"
#include "engine/volume.h"

namespace {

// Obstruction and occlusion reach DirectSound only on a voice with a 3D
// buffer.
void set_factor(const VOICE& voice, shared<float>& field, float factor) {
    field.store(factor);
    if (voice.sample.buffer_3d.load() != nullptr) {
        apply_volume(voice);
    }
}

} // namespace

void HOST_CALL Y3D_set_3D_sample_volume(SAMPLE3D* handle, int32_t volume) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    voice->sample.volume.store(volume);
    apply_volume(*voice);
}

int32_t HOST_CALL Y3D_3D_sample_volume(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return voice ? voice->sample.volume.load() : 0;
}

void HOST_CALL Y3D_set_3D_sample_obstruction(SAMPLE3D* handle, float factor) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        set_factor(*voice, voice->sample.obstruction, factor);
    }
}

returned_float HOST_CALL Y3D_3D_sample_obstruction(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return float_return(voice ? voice->sample.obstruction.load() : 0.0f);
}

void HOST_CALL Y3D_set_3D_sample_occlusion(SAMPLE3D* handle, float factor) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        set_factor(*voice, voice->sample.occlusion, factor);
    }
}

returned_float HOST_CALL Y3D_3D_sample_occlusion(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return float_return(voice ? voice->sample.occlusion.load() : 0.0f);
}
