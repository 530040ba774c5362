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

// How much later than STREAM_TICK_MS after the one before a tick may come,
// and so how much longer than a tick the cursor may play between two: the
// host's timer thread runs other callbacks and takes the host's mutex first
// (the host's 20 Hz timer under Wine, about 4,000 ticks at a load of 5 to
// 12: intervals of 36 to 65 ms, 99.9 % within 55 ms), and Wine's DirectSound
// moves its cursor in mixing periods of about 10 ms. A voice's cursor is
// judged by ticks counted, not by the clock, and a crossing is judged
// across failed reads only while those ticks, and this, stay within the
// time a half plays; the fastest data a voice can stream leaves this too.
constexpr uint32_t STREAM_TICK_JITTER_MS = 25;
