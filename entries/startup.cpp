/*
 * Counts start-ups against shutdowns and gives the host the provider's own error text.
 */
#include "entries/startup.h"

#include "engine/provider.h"
#include "engine/refusal.h"
#include "sorvane/provider.h"

int32_t HOST_CALL Y3D_startup(void) {
    const int32_t previous = provider_state.startup_count;
    // Counted even when refused below: after two start-ups, two shutdowns succeed and a third
    // answers SORVANE_NOT_ACTIVE.
    provider_state.startup_count = previous + 1;
    if (previous != 0) {
        refuse_in_own_text("Y3D_startup", "Already started");
        return SORVANE_ALREADY;
    }
    provider_state.error_text[0] = '\0';
    return SORVANE_OK;
}

int32_t HOST_CALL Y3D_shutdown(void) {
    if (provider_state.startup_count == 0) {
        refuse_in_own_text("Y3D_shutdown", "Not initialized");
        return SORVANE_NOT_ACTIVE;
    }
    provider_state.startup_count -= 1;
    return SORVANE_OK;
}

const char* HOST_CALL Y3D_error(void) {
    // An empty text is answered as null.
    return provider_state.error_text[0] == '\0' ? nullptr : provider_state.error_text;
}
