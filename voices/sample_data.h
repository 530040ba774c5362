#pragma once

#include <cstdint>

#include "host/call.h"
#include "voices/sample.h"

// The host's description of a block of PCM that stays in host memory.
struct SAMPLE_INFO {
    int32_t format; // 1: linear PCM
    const void* data;
    uint32_t length;
    uint32_t rate;
    int32_t bits;
    int32_t channels;
};

constexpr int32_t SAMPLE_FORMAT_PCM = 1;

// Answers 1 when the data is bound, else 0.
int32_t HOST_CALL Y3D_set_3D_sample_data(SAMPLE3D* sample, const SAMPLE_INFO* info);
