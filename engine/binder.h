#pragma once

#include <cstdint>

#include "engine/voice.h"
#include "sorvane/provider.h"

// The host's description of a block of PCM that stays in host memory.
using SAMPLE_INFO = SORVANE_SAMPLE_INFO;

constexpr int32_t SAMPLE_FORMAT_PCM = SORVANE_FORMAT_PCM;

// Binds the data info describes to an allocated voice, on a host thread
// that holds the host mutex: refuses what the provider cannot play, then,
// holding the voice, releases its old buffers, resets it with the new data
// and makes its buffer and 3D interface, and applies a fresh voice's values
// through their setters. Answers 1 when the data is bound, else 0, having
// told the host why.
int32_t bind_sample_data(const VOICE& voice, const SAMPLE_INFO* info);
