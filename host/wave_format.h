#pragma once

#include <cstdint>

#include "host/directsound.h"

// Linear PCM as DirectSound is told of it. Worked in 32-bit arithmetic as
// given, so that values a host makes up reach DirectSound as they would from
// any other caller, and DirectSound judges them: the byte rate wraps, and the
// block size is a signed division.
inline WAVEFORMATEX pcm_format(uint32_t channels, int32_t bits, uint32_t rate) {
    const uint32_t bits_per_frame = channels * static_cast<uint32_t>(bits);
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<uint16_t>(channels);
    format.nSamplesPerSec = rate;
    format.nAvgBytesPerSec = (bits_per_frame * rate) >> 3;
    format.nBlockAlign = static_cast<uint16_t>(static_cast<int32_t>(bits_per_frame) / 8);
    format.wBitsPerSample = static_cast<uint16_t>(bits);
    format.cbSize = 0;
    return format;
}
