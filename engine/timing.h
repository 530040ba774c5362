#pragma once

#include <cstdint>

// The periods of the provider's two host timers.

// The streaming service's calls per second, and so the time between two.
constexpr uint32_t STREAM_CALLS_PER_SECOND = 20;
constexpr uint32_t STREAM_TICK_MS = 1000 / STREAM_CALLS_PER_SECOND;

// The position service's period.
constexpr uint32_t POSITION_PERIOD_US = 100000;
