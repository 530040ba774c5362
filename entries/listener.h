#pragma once

#include "engine/records.h"
#include "host/call.h"

OBJECT3D* HOST_CALL Y3D_3D_open_listener(void);
void HOST_CALL Y3D_3D_close_listener(OBJECT3D* object);
OBJECT3D* HOST_CALL Y3D_3D_open_object(void);
// Closing an object is closing the listener: both do nothing.
constexpr auto Y3D_3D_close_object = Y3D_3D_close_listener;
