#pragma once

#include <cstdint>

#include "engine/records.h"

// Linear volume (min..max) to a DirectSound attenuation in hundredths of a
// decibel, -10000 to 0.
float volume_to_attenuation(float min, float max, float value);

// Nearest integer, halves to even, as the FPU's default rounding gives.
int32_t round_half_even(float value);

// Clamps the stored volume to 0..127 and sends the attenuation of volume,
// obstruction and occlusion to the voice's buffer.
void apply_volume(SAMPLE3D* sample);
