#pragma once

#include <cstdint>

// The periods of the provider's two host timers; everything timed by them
// is derived from these.

// The streaming service's calls per second, and so the time between two.
constexpr uint32_t STREAM_CALLS_PER_SECOND = 20;
constexpr uint32_t STREAM_TICK_MS = 1000 / STREAM_CALLS_PER_SECOND;

// The position service's period, as the host's timer takes it, and in the
// milliseconds its moves are worked in: the nominal period, not a
// measurement.
constexpr uint32_t POSITION_PERIOD_US = 100000;
constexpr float POSITION_PERIOD_MS = static_cast<float>(POSITION_PERIOD_US) / 1000.0f;
