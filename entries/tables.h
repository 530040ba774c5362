#pragma once

#include <cstdint>

#include "sorvane/provider.h"

constexpr const char* AUDIO_SERVICES_NAME = SORVANE_AUDIO_SERVICES;
constexpr const char* SAMPLE_SERVICES_NAME = SORVANE_SAMPLE_SERVICES;
constexpr int32_t AUDIO_SERVICES_ROWS = 43;
constexpr int32_t SAMPLE_SERVICES_ROWS = 11;

// Attribute tokens answered by PROVIDER_query_attribute.
constexpr int32_t ATTRIBUTE_NAME = SORVANE_ATTRIBUTE_NAME;
constexpr int32_t ATTRIBUTE_VERSION = SORVANE_ATTRIBUTE_VERSION;
constexpr int32_t ATTRIBUTE_MAX_SAMPLES = SORVANE_ATTRIBUTE_MAX_SAMPLES;

// Registers both tables with the broker under provider_handle.
void register_interfaces();
