#pragma once

#include <cstdint>

#include "host/call.h"
#include "voices/sample.h"

// Sends the voice's cone to its 3D buffer as deferred settings and commits them.
void apply_cone(SAMPLE3D* sample);

void HOST_CALL Y3D_set_3D_sample_cone(SAMPLE3D* sample, float inner_angle, float outer_angle,
                                      int32_t outside_volume);
void HOST_CALL Y3D_3D_sample_cone(SAMPLE3D* sample, float* inner_angle, float* outer_angle,
                                  int32_t* outside_volume);
