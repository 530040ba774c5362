#pragma once

#include <cstdint>
#include <vector>

#include "host/call.h"

// An end callback to hand the provider, and what it was told: each client
// whose end was reported, in order. Every provider fixture clears it before
// a test, so a test sees only its own voices' ends.
struct EndReports {
    static inline std::vector<uint32_t> reported;
    static void HOST_CALL report(uint32_t client) {
        reported.push_back(client);
    }
};
