/*
 * Holds the one listener's vectors, which the vector entries store and the position service
 * advances.
 */
#pragma once

#include <cstdint>

#include "host/call.h"
#include "space/object.h"

struct LISTENER_STATE {
    VECTOR3 position;
    VECTOR3 face;
    VECTOR3 up;
    VECTOR3 velocity; // units per millisecond
    // Nonzero makes position_service move the listener.
    int32_t auto_update;
};

extern LISTENER_STATE listener_state;

OBJECT3D* HOST_CALL Y3D_3D_open_listener(void);
void HOST_CALL Y3D_3D_close_listener(OBJECT3D* object); // also closes objects
OBJECT3D* HOST_CALL Y3D_3D_open_object(void);
