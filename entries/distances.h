/*
 * Declares the distance entries; both take the maximum before the minimum, an order easily
 * swapped.
 */
#pragma once

#include "engine/records.h"
#include "host/call.h"

void HOST_CALL Y3D_set_3D_sample_distances(SAMPLE3D* sample, float max_distance,
                                           float min_distance);
void HOST_CALL Y3D_3D_sample_distances(SAMPLE3D* sample, float* max_distance, float* min_distance);
