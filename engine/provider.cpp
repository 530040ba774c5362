#include "engine/provider.h"

PROVIDER provider;

void reset_provider() {
    provider = PROVIDER{};
}

bool provider_takes_data() {
    return provider_state.activated != 0 && !provider.deactivating;
}
