#pragma once

#include <cstdint>

#include "entries/attributes.h"
#include "sorvane/provider.h"

constexpr const char* AUDIO_SERVICES_NAME = SORVANE_AUDIO_SERVICES;
constexpr const char* SAMPLE_SERVICES_NAME = SORVANE_SAMPLE_SERVICES;

// Each interface's rows, counted from the public list of entries; the audio
// services register the attributes before their entries.
#define TABLE_ROW_ONE(...) +1
constexpr int32_t AUDIO_SERVICES_ROWS =
    (0 PROVIDER_ATTRIBUTES(TABLE_ROW_ONE)) + (0 SORVANE_AUDIO_ENTRIES(TABLE_ROW_ONE));
constexpr int32_t SAMPLE_SERVICES_ROWS = 0 SORVANE_SAMPLE_ENTRIES(TABLE_ROW_ONE);
#undef TABLE_ROW_ONE

// Registers both tables with the broker under provider_handle.
void register_interfaces();
