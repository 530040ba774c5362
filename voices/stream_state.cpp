/*
 * Keeps streaming bookkeeping beside the voice records, one entry per slot: data rates, and a mask
 * of what is failing with the time that run of failures began. Noted failures set bits in the
 * mask, successes clear them, and stream_failing_too_long measures the run's age.
 */
#include "voices/stream_state.h"

#include "host/system.h"
#include "voices/relaxed.h"
#include "voices/slots.h"

namespace {

STREAM_STATE stream_states[MAX_SLOTS];
// Shared by handles outside the slot table, so callers always get a writable entry; its contents
// belong to no voice.
STREAM_STATE scratch;

} // namespace

STREAM_STATE& stream_state_of(const SAMPLE3D* sample) {
    const int index = slot_index(sample);
    return index < 0 ? scratch : stream_states[index];
}

void clear_stream_states() {
    for (STREAM_STATE& state : stream_states) {
        relaxed_store(state.data_rate, 0u);
        relaxed_store(state.heard_rate, 0u);
        relaxed_store(state.failing, 0u);
        relaxed_store(state.failing_since, 0u);
    }
}

void stream_bind_rate(SAMPLE3D* sample, uint32_t data_rate) {
    STREAM_STATE& state = stream_state_of(sample);
    relaxed_store(state.data_rate, data_rate);
    // Zero makes heard_rate_of fall back to the voice's playback_rate.
    relaxed_store(state.heard_rate, 0u);
}

uint32_t heard_rate_of(const SAMPLE3D* sample) {
    const uint32_t heard = relaxed_load(stream_state_of(sample).heard_rate);
    return heard != 0 ? heard : relaxed_load(sample->playback_rate);
}

void stream_clear_failures(SAMPLE3D* sample) {
    // The old failing_since can stay: it is read only while the mask is nonzero, and the next
    // failure restamps it.
    relaxed_store(stream_state_of(sample).failing, 0u);
}

void stream_note_failure(SAMPLE3D* sample, uint32_t what) {
    STREAM_STATE& state = stream_state_of(sample);
    const uint32_t failing = relaxed_load(state.failing);
    // Later failures join the run without restarting its clock.
    if (failing == 0) {
        relaxed_store(state.failing_since, timeGetTime());
    }
    relaxed_store(state.failing, failing | what);
}

void stream_note_success(SAMPLE3D* sample, uint32_t what) {
    STREAM_STATE& state = stream_state_of(sample);
    const uint32_t failing = relaxed_load(state.failing);
    if ((failing & what) != 0) {
        // With failing 3 and what 1, 2 remains and the run keeps its original start time.
        relaxed_store(state.failing, failing & ~what);
    }
}

bool stream_failing_too_long(const SAMPLE3D* sample) {
    STREAM_STATE& state = stream_state_of(sample);
    // The clock is read only while something fails, so a healthy voice's
    // tick makes exactly the calls it always made.
    if (relaxed_load(state.failing) == 0) {
        return false;
    }
    const uint32_t now = timeGetTime();
    const uint32_t since = relaxed_load(state.failing_since);
    if (!time_reached(now, since)) {
        // A clock set back must not hold the voice for as long as it went
        // back: the failure counts from now.
        relaxed_store(state.failing_since, now);
        return false;
    }
    return time_reached(now, since + FAILING_LIMIT_MS);
}
