#include "voices/volume.h"

#include <cmath>
#include <xmmintrin.h>

#include "host/ds_lock.h"
#include "voices/relaxed.h"
#include "voices/slots.h"

namespace {

constexpr int32_t MAX_LINEAR_VOLUME = 127;
constexpr float SILENT_ATTENUATION = -10000.0f;

} // namespace

float volume_to_attenuation(float min, float max, float value) {
    // The margin is the single-precision number nearest to 0.0001; sums,
    // quotient and logarithm are worked in double and rounded once at the end.
    const double margin = static_cast<double>(0.0001f);
    const double v = value;
    if (v <= static_cast<double>(min) + margin) {
        return SILENT_ATTENUATION;
    }
    if (v < static_cast<double>(max) - margin) {
        // min + max, not max - min: every caller passes min 0.
        const double attenuation =
            -2000.0 * std::log10((static_cast<double>(min) + static_cast<double>(max)) / v);
        return static_cast<float>(attenuation < -10000.0 ? -10000.0 : attenuation);
    }
    return 0.0f; // at the top, and for a value that is not a number
}

int32_t round_half_even(float value) {
    // The conversion rounds by MXCSR, nearest-even unless someone changed it,
    // and answers 0x80000000 for NaN and values out of range rather than
    // leaving them undefined.
    return _mm_cvtss_si32(_mm_set_ss(value));
}

void apply_volume(SAMPLE3D* sample) {
    if (sample->volume > MAX_LINEAR_VOLUME) {
        sample->volume = MAX_LINEAR_VOLUME;
    } else if (sample->volume < 0) {
        sample->volume = 0;
    }
    IDirectSoundBuffer* buffer = relaxed_load(sample->buffer);
    if (buffer == nullptr) {
        return;
    }
    const double factors = (1.0 - static_cast<double>(sample->occlusion)) *
                           (1.0 - static_cast<double>(sample->obstruction));
    const float scaled = static_cast<float>(factors * static_cast<double>(sample->volume));
    const float attenuation =
        volume_to_attenuation(0.0f, static_cast<float>(MAX_LINEAR_VOLUME), scaled);
    ds_lock();
    buffer->vtbl->SetVolume(buffer, round_half_even(attenuation));
    ds_unlock();
}

void HOST_CALL Y3D_set_3D_sample_volume(SAMPLE3D* sample, int32_t volume) {
    if (voice_is_free(sample)) {
        return;
    }
    sample->volume = volume;
    apply_volume(sample);
}

int32_t HOST_CALL Y3D_3D_sample_volume(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : sample->volume;
}

void HOST_CALL Y3D_set_3D_sample_obstruction(SAMPLE3D* sample, float factor) {
    if (voice_is_free(sample)) {
        return;
    }
    sample->obstruction = factor;
    if (relaxed_load(sample->buffer_3d) != nullptr) {
        apply_volume(sample);
    }
}

float HOST_CALL Y3D_3D_sample_obstruction(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0.0f : sample->obstruction;
}

void HOST_CALL Y3D_set_3D_sample_occlusion(SAMPLE3D* sample, float factor) {
    if (voice_is_free(sample)) {
        return;
    }
    sample->occlusion = factor;
    if (relaxed_load(sample->buffer_3d) != nullptr) {
        apply_volume(sample);
    }
}

float HOST_CALL Y3D_3D_sample_occlusion(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0.0f : sample->occlusion;
}
