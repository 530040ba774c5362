/*
 * Answers the host's queries about the provider itself; preferences and per-sample attributes get
 * a fixed answer, whatever the arguments.
 */
#include "entries/attributes.h"

#include "engine/provider.h"

namespace {
const char PROVIDER_NAME[] = "Sorvane";
// 0xMMmm, from the release version (cmake/version.cmake).
constexpr uintptr_t PROVIDER_VERSION = SORVANE_VERSION_NUMBER;
} // namespace

uintptr_t HOST_CALL PROVIDER_query_attribute(int32_t token) {
    switch (token) {
    case ATTRIBUTE_NAME:
        return reinterpret_cast<uintptr_t>(PROVIDER_NAME);
    case ATTRIBUTE_VERSION:
        return PROVIDER_VERSION;
    case ATTRIBUTE_MAX_SAMPLES:
        // Widened by way of uint32_t, so the count is zero-extended, never sign-extended, where
        // uintptr_t is wider than 32 bits.
        return static_cast<uintptr_t>(static_cast<uint32_t>(provider_state.max_samples.load()));
    default:
        return 0;
    }
}

int32_t HOST_CALL Y3D_set_provider_preference(int32_t, int32_t) {
    return -1;
}

int32_t HOST_CALL Y3D_3D_sample_query_attribute(SAMPLE3D*, int32_t) {
    return 0;
}

int32_t HOST_CALL Y3D_3D_set_sample_preference(SAMPLE3D*, int32_t, int32_t) {
    return -1;
}
