#pragma once

#include <cstdint>

#include "engine/records.h"
#include "host/call.h"
#include "sorvane/provider.h"

// The host's description of a block of PCM that stays in host memory.
using SAMPLE_INFO = SORVANE_SAMPLE_INFO;

constexpr int32_t SAMPLE_FORMAT_PCM = SORVANE_FORMAT_PCM;

// Answers 1 when the data is bound, else 0.
int32_t HOST_CALL Y3D_set_3D_sample_data(SAMPLE3D* sample, const SAMPLE_INFO* info);
