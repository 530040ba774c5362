#include "engine/volume.h"

#include <bit>
#include <cmath>
#include <xmmintrin.h>

#include "engine/float_guard.h"
#include "engine/testing.h"
#include "host/ds_calls.h"

namespace {
constexpr float SILENT_ATTENUATION = -10000.0f;

// The attenuation of each linear volume heard without obstruction or
// occlusion, as sent: made by volume_to_attenuation and round_half_even
// themselves, in a float_guard, so that it answers what they answer without a
// logarithm on every call, whatever state a caller computes in. Made at
// activation, before
// any voice exists, and read by volume entries only: all of them run on host
// threads under the host mutex, never on the timer thread, so plain storage
// serves. The values never change, so a later activation leaves them be.
int32_t plain_attenuations[MAX_LINEAR_VOLUME + 1];
bool plain_attenuations_made;

// +0.0 as the host leaves a factor unset, tested as bits: even a quiet
// comparison traps on a denormal where a game has unmasked denormal operands.
bool plain_zero(float value) {
    return std::bit_cast<uint32_t>(value) == 0;
}
} // namespace

void make_attenuation_table() {
    if (plain_attenuations_made) {
        return;
    }
    const float_guard masked;
    for (int32_t volume = 0; volume <= MAX_LINEAR_VOLUME; ++volume) {
        plain_attenuations[volume] = round_half_even(volume_to_attenuation(
            0.0f, static_cast<float>(MAX_LINEAR_VOLUME), static_cast<float>(volume)));
    }
    plain_attenuations_made = true;
}

int32_t table_attenuation(int32_t volume) {
    return plain_attenuations[volume];
}

void forget_attenuation_table() {
    plain_attenuations_made = false;
}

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
        return static_cast<float>(attenuation < SILENT_ATTENUATION ? SILENT_ATTENUATION
                                                                   : attenuation);
    }
    return 0.0f; // at the top, and for a value that is not a number
}

int32_t round_half_even(float value) {
    // The conversion rounds by MXCSR, nearest-even inside a float_guard, and
    // answers 0x80000000 for NaN and values out of range rather than
    // leaving them undefined.
    return _mm_cvtss_si32(_mm_set_ss(value));
}

namespace {
void set_factor(const VOICE& voice, shared<float>& field, float factor) {
    field.store(factor);
    if (voice.sample.buffer_3d.load() != nullptr) {
        apply_volume(voice);
    }
}
} // namespace

void set_volume(const VOICE& voice, int32_t volume) {
    voice.sample.volume.store(volume);
    apply_volume(voice);
}

void set_obstruction(const VOICE& voice, float factor) {
    set_factor(voice, voice.sample.obstruction, factor);
}

void set_occlusion(const VOICE& voice, float factor) {
    set_factor(voice, voice.sample.occlusion, factor);
}

void apply_volume(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    const int32_t volume = sample.volume.load();
    if (volume > MAX_LINEAR_VOLUME) {
        sample.volume.store(MAX_LINEAR_VOLUME);
    } else if (volume < 0) {
        sample.volume.store(0);
    }
    IDirectSoundBuffer* buffer = sample.buffer.load();
    if (buffer == nullptr) {
        return;
    }
    const int32_t clamped = sample.volume.load();
    // The host's factors, whatever they hold; DirectSound computes on the
    // volume in this thread too.
    const float_guard default_state;
    const float occlusion = sample.occlusion.load();
    const float obstruction = sample.obstruction.load();
    int32_t attenuation = 0;
    if (plain_zero(occlusion) && plain_zero(obstruction) && plain_attenuations_made &&
        clamped >= 0 && clamped <= MAX_LINEAR_VOLUME) {
        attenuation = plain_attenuations[clamped];
    } else {
        // Factors that multiply to exactly 1 scale the volume to itself,
        // which the function answers as the table does.
        const double factors =
            (1.0 - static_cast<double>(occlusion)) * (1.0 - static_cast<double>(obstruction));
        attenuation = round_half_even(
            volume_to_attenuation(0.0f, static_cast<float>(MAX_LINEAR_VOLUME),
                                  static_cast<float>(factors * static_cast<double>(clamped))));
    }
    ds_set_volume(buffer, voice.slot, attenuation);
}
