#pragma once

#include <cstdint>

constexpr const char* AUDIO_SERVICES_NAME = "VYR 3D audio services";
constexpr const char* SAMPLE_SERVICES_NAME = "VYR 3D sample services";
constexpr int32_t AUDIO_SERVICES_ROWS = 43;
constexpr int32_t SAMPLE_SERVICES_ROWS = 11;

// Attribute tokens answered by PROVIDER_query_attribute.
constexpr int32_t ATTRIBUTE_NAME = -100;
constexpr int32_t ATTRIBUTE_VERSION = -101;
constexpr int32_t ATTRIBUTE_MAX_SAMPLES = 0;

// Registers both tables with the broker under provider_handle.
void register_interfaces();
