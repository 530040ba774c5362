/*
 * Holds the records that entries and both services share, and can return them all to zero.
 */
#include "engine/provider.h"

#include "engine/testing.h"

PROVIDER_STATE provider_state;
LISTENER_STATE listener_state;
SAMPLE3D slot_table[MAX_SLOTS];
ENGINE_STATE engine_state;

// Takes no hold and stops no timer, so both services must be idle first.
void reset_provider() {
    provider_state = PROVIDER_STATE{};
    listener_state = LISTENER_STATE{};
    for (SAMPLE3D& sample : slot_table) {
        sample = SAMPLE3D{};
    }
    engine_state = ENGINE_STATE{};
    forget_attenuation_table();
}

bool provider_takes_data() {
    return provider_state.activated != 0 && !engine_state.deactivating;
}
