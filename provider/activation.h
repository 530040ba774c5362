#pragma once

#include <cstdint>

#include "host/call.h"

// Nonzero binds the provider to the host's DirectSound output; 0 unbinds it.
int32_t HOST_CALL Y3D_activate(int32_t enable);

// Active and not being deactivated. Deactivation gives up the host mutex
// while it waits for each voice, so another host thread's entries run during
// it; data bound then would outlive it.
bool provider_takes_data();
