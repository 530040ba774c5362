#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/voice.h"

// Linear volume (min..max) to a DirectSound attenuation in hundredths of a
// decibel, -10000 to 0.
float volume_to_attenuation(float min, float max, float value);

// Fills the table of the attenuations of the linear volumes 0..127 heard
// without obstruction or occlusion, once; activation calls it, before any
// voice exists. Until then apply_volume works each attenuation out.
void make_attenuation_table();

// Nearest integer, halves to even, as the FPU's default rounding gives: call
// it inside a float_guard, which computes in that rounding.
int32_t round_half_even(float value);

// Clamps the stored volume to 0..127 and sends the attenuation of volume,
// obstruction and occlusion to the voice's buffer.
void apply_volume(const VOICE& voice);

// Stores the volume as passed and applies it.
void set_volume(const VOICE& voice, int32_t volume);
// Store the factor as passed; it reaches DirectSound only on a voice with a
// 3D buffer.
void set_obstruction(const VOICE& voice, float factor);
void set_occlusion(const VOICE& voice, float factor);
