/*
 * Entries that set and read the vectors of an OBJECT3D, which may be a voice or the listener.
 */
#pragma once

#include "engine/records.h"
#include "host/call.h"

void HOST_CALL Y3D_set_3D_position(OBJECT3D* object, float x, float y, float z);
/* Velocities are in units per millisecond: 4 units a second is a speed of 0.004. */
void HOST_CALL Y3D_set_3D_velocity(OBJECT3D* object, float dx, float dy, float dz, float magnitude);
void HOST_CALL Y3D_set_3D_velocity_vector(OBJECT3D* object, float dx, float dy, float dz);
void HOST_CALL Y3D_set_3D_orientation(OBJECT3D* object, float face_x, float face_y, float face_z,
                                      float up_x, float up_y, float up_z);
/* Initialise the outputs first, as a refused object leaves them unwritten. */
void HOST_CALL Y3D_3D_position(OBJECT3D* object, float* x, float* y, float* z);
void HOST_CALL Y3D_3D_velocity(OBJECT3D* object, float* dx, float* dy, float* dz);
void HOST_CALL Y3D_3D_orientation(OBJECT3D* object, float* face_x, float* face_y, float* face_z,
                                  float* up_x, float* up_y, float* up_z);
