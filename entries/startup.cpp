/*
 * Counts start-ups in provider_state and keeps a short text about the latest refused call. A
 * repeated start-up is refused but still counted, so two start-ups need two shutdowns and a third
 * shutdown is refused.
 */
#include "entries/startup.h"

#include "engine/provider.h"
#include "host/trace.h"
#include "sorvane/provider.h"

namespace {
// Copies a short constant text; the callers' texts always fit error_text.
void set_error_text(const char* text) {
    // Declared outside the loop because it then places the terminator, at most at the array's last
    // index.
    int i = 0;
    for (; text[i] != '\0' && i < static_cast<int>(sizeof provider_state.error_text) - 1; ++i) {
        provider_state.error_text[i] = text[i];
    }
    provider_state.error_text[i] = '\0';
}
} // namespace

int32_t HOST_CALL Y3D_startup(void) {
    const int32_t previous = provider_state.startup_count;
    provider_state.startup_count = previous + 1;
    if (previous != 0) {
        set_error_text("Already started");
        trace_refused("Y3D_startup", "Already started");
        return SORVANE_ALREADY;
    }
    provider_state.error_text[0] = '\0';
    return SORVANE_OK;
}

int32_t HOST_CALL Y3D_shutdown(void) {
    if (provider_state.startup_count == 0) {
        set_error_text("Not initialized");
        trace_refused("Y3D_shutdown", "Not initialized");
        return SORVANE_NOT_ACTIVE;
    }
    // A successful shutdown leaves error_text alone; only a first start-up empties it.
    provider_state.startup_count -= 1;
    return SORVANE_OK;
}

const char* HOST_CALL Y3D_error(void) {
    return provider_state.error_text[0] == '\0' ? nullptr : provider_state.error_text;
}
