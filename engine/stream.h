#pragma once

#include <cstdint>

#include "engine/held_voice.h"
#include "engine/records.h"
#include "engine/voice.h"
#include "host/call.h"

// Timer callback, STREAM_CALLS_PER_SECOND times a second, on the host's
// timer thread, under the host mutex as the host runs it (the timer
// contract, docs/design.md; safe without it too): refills the half each
// playing voice has just left and reports ends. Holds each voice it works on
// with a service_hold, and passes over one an entry holds or waits for, for
// this tick; brackets every DirectSound call with a ds_guard. Changes only
// the voices it holds, and their streaming state, and decides and marks each
// end report while it holds the voice; calls each end callback with no hold
// and no lock of its own, so that the host may call entries from it.
void HOST_CALL stream_service(uint32_t timer_value);

// Refills one half (0 or 1) of the voice buffer from the voice's data, and
// moves the voice's offset, loop count, underrun count and finish time on.
// The caller holds the voice (a slot_hold or the service's hold), so no
// other refill runs; the host's setters may still change offset and loop
// fields meanwhile (the refill works on one reading of them and keeps a
// change made during it). Answers 1 when this refill ended a voice whose end
// had not been reported.
uint32_t fill_half(const HELD_VOICE& held, uint32_t half, uint32_t count);

// The last pass has been written to the end of the data.
bool all_data_written(const VOICE& voice);
// All data has been written and its estimate reached, now or before.
bool all_data_heard(const VOICE& voice);

// The host has moved the offset or the loop fields: if that leaves data to
// play, the voice's estimate is one to reach again.
void stream_position_changed(const VOICE& voice);
