#include "entries/volume.h"

#include "engine/float_return.h"
#include "engine/slots.h"
#include "engine/volume.h"

namespace {

// Obstruction and occlusion reach DirectSound only on a voice with a 3D
// buffer.
void set_factor(SAMPLE3D* sample, shared<float>& field, float factor) {
    field.store(factor);
    if (sample->buffer_3d.load() != nullptr) {
        apply_volume(sample);
    }
}

} // namespace

void HOST_CALL Y3D_set_3D_sample_volume(SAMPLE3D* sample, int32_t volume) {
    if (voice_is_free(sample)) {
        return;
    }
    sample->volume.store(volume);
    apply_volume(sample);
}

int32_t HOST_CALL Y3D_3D_sample_volume(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : sample->volume.load();
}

void HOST_CALL Y3D_set_3D_sample_obstruction(SAMPLE3D* sample, float factor) {
    if (!voice_is_free(sample)) {
        set_factor(sample, sample->obstruction, factor);
    }
}

returned_float HOST_CALL Y3D_3D_sample_obstruction(SAMPLE3D* sample) {
    return float_return(voice_is_free(sample) ? 0.0f : sample->obstruction.load());
}

void HOST_CALL Y3D_set_3D_sample_occlusion(SAMPLE3D* sample, float factor) {
    if (!voice_is_free(sample)) {
        set_factor(sample, sample->occlusion, factor);
    }
}

returned_float HOST_CALL Y3D_3D_sample_occlusion(SAMPLE3D* sample) {
    return float_return(voice_is_free(sample) ? 0.0f : sample->occlusion.load());
}
