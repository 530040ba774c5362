#pragma once

#include <cstdint>

#include "engine/records.h"

constexpr uint32_t FAILED_CURSOR = 1;
constexpr uint32_t FAILED_REFILL = 2; // a due refill did not lock, or Play failed

// How long a playing voice may go without a refill that locks, or without a
// play cursor, before the service gives it up and reports its end. A lost
// buffer that Restore brings back, or a tick or two of failures, stays well
// inside it; a second is about three halves at 22,050 Hz 16-bit, so the
// stale buffer is not heard for long and the host hears of the end soon.
constexpr uint32_t FAILING_LIMIT_MS = 1000;

// The slot's state; a handle that is not a slot gets a scratch record that
// nothing reads.
STREAM_STATE& stream_state_of(const SAMPLE3D* sample);

// Fresh state for every slot; activation calls it while no timer runs.
void clear_stream_states();

// Data bound at this rate: the voice plays at playback_rate from here on.
void stream_bind_rate(SAMPLE3D* sample, uint32_t data_rate);

// The rate the voice is heard at, in Hz.
uint32_t heard_rate_of(const SAMPLE3D* sample);

// The estimate of when the last data written is heard starts again at now:
// nothing written before can still be heard.
void stream_restart_estimate(SAMPLE3D* sample, uint32_t now);
// count bytes more of data were written at bytes_per_second (0: of no known
// duration, which adds nothing). The estimate goes on from its finish time;
// if the clock has passed that, from now and the lead bytes still to play
// before the new data is heard.
void stream_extend_estimate(SAMPLE3D* sample, uint32_t now, uint32_t count, uint32_t lead,
                            uint32_t bytes_per_second);
// The voice is heard at rate after from now on, at before until now: what was
// written and is still to be heard takes before / after as long.
void stream_rescale_estimate(SAMPLE3D* sample, uint32_t now, uint32_t before, uint32_t after);

// A play begins: nothing is failing yet.
void stream_clear_failures(SAMPLE3D* sample);
void stream_note_failure(SAMPLE3D* sample, uint32_t what);
void stream_note_success(SAMPLE3D* sample, uint32_t what);
// Some call has failed the voice without a break for FAILING_LIMIT_MS (a
// clock found set back restarts the count).
bool stream_failing_too_long(const SAMPLE3D* sample);

// True when time a is at or after time b on the millisecond clock, which
// wraps every 49.7 days: the sign of the 32-bit difference decides.
inline bool time_reached(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0;
}
