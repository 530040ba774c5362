#include "engine/stream_state.h"

#include "engine/provider.h"
#include "engine/slots.h"
#include "host/system.h"

STREAM_STATE& stream_state_of(const SAMPLE3D* sample) {
    const int index = slot_index(sample);
    return index < 0 ? provider.stream_scratch : provider.streams[index];
}

void clear_stream_states() {
    for (STREAM_STATE& state : provider.streams) {
        state.data_rate.store(0);
        state.heard_rate.store(0);
        state.failing.store(0);
        state.failing_since.store(0);
    }
}

void stream_bind_rate(SAMPLE3D* sample, uint32_t data_rate) {
    STREAM_STATE& state = stream_state_of(sample);
    state.data_rate.store(data_rate);
    state.heard_rate.store(0);
}

uint32_t heard_rate_of(const SAMPLE3D* sample) {
    const uint32_t heard = stream_state_of(sample).heard_rate.load();
    return heard != 0 ? heard : sample->playback_rate.load();
}

void stream_clear_failures(SAMPLE3D* sample) {
    stream_state_of(sample).failing.store(0);
}

void stream_note_failure(SAMPLE3D* sample, uint32_t what) {
    STREAM_STATE& state = stream_state_of(sample);
    const uint32_t failing = state.failing.load();
    if (failing == 0) {
        state.failing_since.store(timeGetTime());
    }
    state.failing.store(failing | what);
}

void stream_note_success(SAMPLE3D* sample, uint32_t what) {
    STREAM_STATE& state = stream_state_of(sample);
    const uint32_t failing = state.failing.load();
    if ((failing & what) != 0) {
        state.failing.store(failing & ~what);
    }
}

bool stream_failing_too_long(const SAMPLE3D* sample) {
    STREAM_STATE& state = stream_state_of(sample);
    // The clock is read only while something fails, so a healthy voice's
    // tick makes exactly the calls it always made.
    if (state.failing.load() == 0) {
        return false;
    }
    const uint32_t now = timeGetTime();
    const uint32_t since = state.failing_since.load();
    if (!time_reached(now, since)) {
        // A clock set back must not hold the voice for as long as it went
        // back: the failure counts from now.
        state.failing_since.store(now);
        return false;
    }
    return time_reached(now, since + FAILING_LIMIT_MS);
}
