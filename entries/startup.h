/*
 * Counted start-up and shutdown; Y3D_error gives null when no text is held.
 */
#pragma once

#include <cstdint>

#include "host/call.h"

int32_t HOST_CALL Y3D_startup(void);
int32_t HOST_CALL Y3D_shutdown(void);
const char* HOST_CALL Y3D_error(void);
