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
        state.finish_fraction.store(0);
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

void stream_restart_estimate(SAMPLE3D* sample, uint32_t now) {
    sample->finish_time.store(now);
    stream_state_of(sample).finish_fraction.store(0);
}

void stream_extend_estimate(SAMPLE3D* sample, uint32_t now, uint32_t count, uint32_t lead,
                            uint32_t bytes_per_second) {
    STREAM_STATE& state = stream_state_of(sample);
    const uint32_t finish = sample->finish_time.load();
    // Behind the clock, the new data is heard once the lead has played from
    // now, and what the old estimate left of a millisecond means nothing.
    const bool from_now = time_reached(now, finish) && now != finish;
    if (bytes_per_second == 0) {
        sample->finish_time.store(from_now ? now : finish);
        return;
    }
    const uint64_t thousandths =
        from_now ? (static_cast<uint64_t>(count) + lead) * 1000u
                 : static_cast<uint64_t>(count) * 1000u + state.finish_fraction.load();
    sample->finish_time.store((from_now ? now : finish) +
                              static_cast<uint32_t>(thousandths / bytes_per_second));
    state.finish_fraction.store(static_cast<uint32_t>(thousandths % bytes_per_second));
}

void stream_rescale_estimate(SAMPLE3D* sample, uint32_t now, uint32_t before, uint32_t after) {
    if (before == 0 || after == 0 || before == after) {
        return;
    }
    // The rate entries do not wait for the streaming service (waiting would
    // give up the host mutex), so a refill may move the estimate meanwhile:
    // the rescale then starts again from what the refill left. A refill that
    // read the estimate before and stores after keeps the unscaled one.
    uint32_t finish = sample->finish_time.load();
    for (;;) {
        if (time_reached(now, finish)) {
            return;
        }
        const uint64_t left = static_cast<uint64_t>(finish - now) * before / after;
        // Past half the clock's range the difference would read as behind.
        constexpr uint64_t LONGEST = 0x7FFFFFFFu;
        const uint32_t rescaled = now + static_cast<uint32_t>(left < LONGEST ? left : LONGEST);
        if (sample->finish_time.compare_exchange(finish, rescaled)) {
            break;
        }
        finish = sample->finish_time.load();
    }
    stream_state_of(sample).finish_fraction.store(0);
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
