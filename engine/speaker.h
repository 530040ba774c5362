#pragma once

#include <cstdint>

// The host's speaker types; any other number is stereo, as 0 is.
constexpr int32_t SPEAKER_TYPE_STEREO = 0;
constexpr int32_t SPEAKER_TYPE_HEADPHONES = 1;
constexpr int32_t SPEAKER_TYPE_SURROUND = 2;
constexpr int32_t SPEAKER_TYPE_QUAD = 3;

// Keeps the host's number as given, and hands DirectSound its layout when
// configure is set and there is a DirectSound object: the bracket is taken
// either way.
void set_speaker_type(int32_t speaker_type, bool configure);
