#pragma once

#include <cstdint>

#include "host/call.h"

// Nonzero binds the provider to the host's DirectSound output; 0 unbinds it.
int32_t HOST_CALL Y3D_activate(int32_t enable);
