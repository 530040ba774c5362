/*
 * Declares the entries that move a listener or sample by elapsed milliseconds.
 */
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "host/call.h"

void HOST_CALL Y3D_3D_update_position(OBJECT3D* object, float elapsed_ms);
void HOST_CALL Y3D_3D_auto_update_position(OBJECT3D* object, int32_t enable);
