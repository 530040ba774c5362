#pragma once

// The scene both whole-path programs play: 64 mono 16-bit tones of 10 s at
// 22050 samples per second, each at its own place around the listener at
// full volume. The reference program plays them through DirectSound
// directly, the other through the provider; what differs is the provider.

#include <cmath>
#include <cstdint>

constexpr int SCENE_VOICES = 64;
constexpr uint32_t SCENE_RATE = 22050;
constexpr uint32_t SCENE_SECONDS = 10;
constexpr uint32_t SCENE_SAMPLES = SCENE_RATE * SCENE_SECONDS;
constexpr uint32_t SCENE_BYTES = SCENE_SAMPLES * 2;
// What the provider streams each voice through.
constexpr uint32_t SCENE_VOICE_BUFFER_BYTES = 32768;

// Quiet enough that 64 of them together cannot clip.
constexpr double SCENE_AMPLITUDE = 400.0;

inline double scene_frequency(int voice) {
    return 220.0 + 17.0 * voice;
}

// The same tone at another rate or length, for the in-place measure.
inline void scene_sound(int voice, int16_t* out, uint32_t rate, uint32_t samples) {
    const double step = 2.0 * 3.14159265358979323846 * scene_frequency(voice) / rate;
    for (uint32_t i = 0; i < samples; ++i) {
        out[i] = static_cast<int16_t>(std::lround(SCENE_AMPLITUDE * std::sin(step * i)));
    }
}

inline void scene_sound(int voice, int16_t* out) {
    scene_sound(voice, out, SCENE_RATE, SCENE_SAMPLES);
}

// On rings of radius 2 to 5 around the listener, in front and behind.
inline void scene_position(int voice, float* x, float* y, float* z) {
    const double angle = 2.0 * 3.14159265358979323846 * voice / SCENE_VOICES;
    const double radius = 2.0 + voice % 4;
    *x = static_cast<float>(radius * std::cos(angle));
    *y = 0.0f;
    *z = static_cast<float>(radius * std::sin(angle));
}
