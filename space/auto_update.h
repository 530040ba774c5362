#pragma once

#include <cstdint>

#include "host/call.h"
#include "space/object.h"

void HOST_CALL Y3D_3D_update_position(OBJECT3D* object, float elapsed_ms);
void HOST_CALL Y3D_3D_auto_update_position(OBJECT3D* object, int32_t enable);

// Timer callback, every 100 ms: advances every object whose update is on.
void HOST_CALL position_service(uint32_t timer_value);
