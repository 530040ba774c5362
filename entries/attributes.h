#pragma once

#include <cstdint>

#include "host/call.h"
#include "sorvane/provider.h"

struct SAMPLE3D;

// Attribute tokens answered by PROVIDER_query_attribute.
constexpr int32_t ATTRIBUTE_NAME = SORVANE_ATTRIBUTE_NAME;
constexpr int32_t ATTRIBUTE_VERSION = SORVANE_ATTRIBUTE_VERSION;
constexpr int32_t ATTRIBUTE_MAX_SAMPLES = SORVANE_ATTRIBUTE_MAX_SAMPLES;

// Value kinds the host is told for each attribute.
constexpr uintptr_t ATTRIBUTE_SUBTYPE_TEXT = 7;
constexpr uintptr_t ATTRIBUTE_SUBTYPE_VERSION = 3;
constexpr uintptr_t ATTRIBUTE_SUBTYPE_COUNT = 2;

// The attribute rows the audio services register, in order:
// X("name", token, subtype).
#define PROVIDER_ATTRIBUTES(X)                                                                     \
    X("Name", ATTRIBUTE_NAME, ATTRIBUTE_SUBTYPE_TEXT)                                              \
    X("Version", ATTRIBUTE_VERSION, ATTRIBUTE_SUBTYPE_VERSION)                                     \
    X("Maximum supported samples", ATTRIBUTE_MAX_SAMPLES, ATTRIBUTE_SUBTYPE_COUNT)

// The token decides whether the answer is a number or the address of a string; an unknown token
// gives 0.
uintptr_t HOST_CALL PROVIDER_query_attribute(int32_t token);

// Entries the provider offers but that accept nothing.
int32_t HOST_CALL Y3D_set_provider_preference(int32_t preference, int32_t value);
int32_t HOST_CALL Y3D_3D_sample_query_attribute(SAMPLE3D* sample, int32_t token);
int32_t HOST_CALL Y3D_3D_set_sample_preference(SAMPLE3D* sample, int32_t preference, int32_t value);
