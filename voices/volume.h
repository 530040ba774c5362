#pragma once

#include <cstdint>

#include "host/call.h"
#include "voices/sample.h"

// Linear volume (min..max) to a DirectSound attenuation in hundredths of a
// decibel, -10000 to 0.
float volume_to_attenuation(float min, float max, float value);

// Nearest integer, halves to even, as the FPU's default rounding gives.
int32_t round_half_even(float value);

void apply_volume(SAMPLE3D* sample);

void HOST_CALL Y3D_set_3D_sample_volume(SAMPLE3D* sample, int32_t volume);
int32_t HOST_CALL Y3D_3D_sample_volume(SAMPLE3D* sample);
void HOST_CALL Y3D_set_3D_sample_obstruction(SAMPLE3D* sample, float factor);
float HOST_CALL Y3D_3D_sample_obstruction(SAMPLE3D* sample);
void HOST_CALL Y3D_set_3D_sample_occlusion(SAMPLE3D* sample, float factor);
float HOST_CALL Y3D_3D_sample_occlusion(SAMPLE3D* sample);
