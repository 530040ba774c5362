/*
 * Volume is an integer, obstruction and occlusion are float factors; setters ignore handles that
 * aren't allocated.
 */
#pragma once

#include <cstdint>

#include "engine/float_return.h"
#include "engine/records.h"
#include "host/call.h"

void HOST_CALL Y3D_set_3D_sample_volume(SAMPLE3D* sample, int32_t volume);
int32_t HOST_CALL Y3D_3D_sample_volume(SAMPLE3D* sample);
void HOST_CALL Y3D_set_3D_sample_obstruction(SAMPLE3D* sample, float factor);
/* Returns RETURNED_FLOAT, made by float_return, where the setter takes a plain float. */
RETURNED_FLOAT HOST_CALL Y3D_3D_sample_obstruction(SAMPLE3D* sample);
void HOST_CALL Y3D_set_3D_sample_occlusion(SAMPLE3D* sample, float factor);
RETURNED_FLOAT HOST_CALL Y3D_3D_sample_occlusion(SAMPLE3D* sample);
