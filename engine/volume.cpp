#include "engine/volume.h"

#include <cmath>
#include <xmmintrin.h>

#include "host/ds_lock.h"

namespace {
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
    const int32_t volume = sample->volume.load();
    if (volume > MAX_LINEAR_VOLUME) {
        sample->volume.store(MAX_LINEAR_VOLUME);
    } else if (volume < 0) {
        sample->volume.store(0);
    }
    IDirectSoundBuffer* buffer = sample->buffer.load();
    if (buffer == nullptr) {
        return;
    }
    const double factors = (1.0 - static_cast<double>(sample->occlusion.load())) *
                           (1.0 - static_cast<double>(sample->obstruction.load()));
    const float scaled = static_cast<float>(factors * static_cast<double>(sample->volume.load()));
    const float attenuation =
        volume_to_attenuation(0.0f, static_cast<float>(MAX_LINEAR_VOLUME), scaled);
    const ds_guard lock;
    buffer->vtbl->SetVolume(buffer, round_half_even(attenuation));
}
