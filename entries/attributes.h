/*
 * Declares the attribute and preference entries; the sample type is only named here, since handles
 * pass as pointers.
 */
#pragma once

#include <cstdint>

#include "host/call.h"

struct SAMPLE3D;

// The token decides whether the answer is a number or the address of a string; an unknown token
// gives 0.
uintptr_t HOST_CALL PROVIDER_query_attribute(int32_t token);

// Entries the provider offers but that accept nothing.
int32_t HOST_CALL Y3D_set_provider_preference(int32_t preference, int32_t value);
int32_t HOST_CALL Y3D_3D_sample_query_attribute(SAMPLE3D* sample, int32_t token);
int32_t HOST_CALL Y3D_3D_set_sample_preference(SAMPLE3D* sample, int32_t preference, int32_t value);
