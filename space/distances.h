/*
 * Sets and reads a voice's distance range, with the maximum before the minimum in both.
 */
#pragma once

#include "host/call.h"
#include "voices/sample.h"

void HOST_CALL Y3D_set_3D_sample_distances(SAMPLE3D* sample, float max_distance,
                                           float min_distance);
void HOST_CALL Y3D_3D_sample_distances(SAMPLE3D* sample, float* max_distance, float* min_distance);
