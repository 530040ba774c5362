/*
 * Declares the cone setter and getter; the getter accepts null for a value the host does not want.
 */
#pragma once

#include <cstdint>

#include "engine/records.h"
#include "host/call.h"

void HOST_CALL Y3D_set_3D_sample_cone(SAMPLE3D* sample, float inner_angle, float outer_angle,
                                      int32_t outside_volume);
void HOST_CALL Y3D_3D_sample_cone(SAMPLE3D* sample, float* inner_angle, float* outer_angle,
                                  int32_t* outside_volume);
