#pragma once

// What an application hands a 3D provider and gets back from it, as the host
// publishes it: the record of sample data, opaque handles, the end callback.

#include <cstdint>

#include "host/call.h"

// The host's description of sample data, as the provider reads it.
struct SampleInfo {
    int32_t format; // 1: linear PCM
    const void* data;
    uint32_t length;
    uint32_t rate;
    int32_t bits;
    int32_t channels;
};

using Handle = void*;
using EndCallback = void(HOST_CALL*)(uint32_t client);
