#pragma once

#include <cstdint>

#include "engine/service_points.h"

// What the tests reach that the provider itself never calls. Only tests and
// the files that define these include this header (tests/layers.py checks).

// Everything back to its state at load: tests load the provider once and
// need a fresh one for each case; no timer may run.
void reset_provider();

// The attenuation table's entry for a volume of 0..127, once made: the
// rounded attenuation sent.
int32_t table_attenuation(int32_t volume);
// Unmade again, as at load, so that the next activation makes it.
void forget_attenuation_table();

// Each way copy_bytes may copy, by itself. The string moves exist on x86
// only; elsewhere they are memcpy.
void copy_with_library(void* to, const void* from, uint32_t count);
void copy_with_string_moves(void* to, const void* from, uint32_t count);

// The function run at each named point of the services, or null for none.
void set_service_point_hook(SERVICE_POINT_HOOK hook);
