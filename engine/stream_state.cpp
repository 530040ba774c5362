#include "engine/stream_state.h"

#include "engine/provider.h"
#include "engine/slots.h"
#include "engine/timing.h"
#include "host/system.h"

void clear_stream_state(const VOICE& voice) {
    STREAM_STATE& state = voice.stream;
    state.data_rate.store(0);
    state.played_rate.store(0);
    state.finish_fraction.store(0);
    state.estimate_reached.store(false);
    state.quiet_ticks.store(0);
    state.stuck.store(false);
    state.stuck_since.store(0);
    state.give_up_after.store(0);
    state.stuck_estimate.store(0);
    state.failed_reads.store(0);
    state.last_good_cursor.store(NO_PLAY_CURSOR);
}

void stream_bind_rate(const VOICE& voice, uint32_t data_rate) {
    STREAM_STATE& state = voice.stream;
    state.data_rate.store(data_rate);
    state.played_rate.store(data_rate);
    state.estimate_reached.store(false);
}

void stream_default_rate(const VOICE& voice, uint32_t rate) {
    voice.stream.played_rate.store(rate);
}

void stream_set_rate(const VOICE& voice, uint32_t rate, bool taken) {
    STREAM_STATE& state = voice.stream;
    const uint32_t before = state.played_rate.load();
    const uint32_t after = rate == 0 ? state.data_rate.load() : taken ? rate : before;
    state.played_rate.store(after);
    stream_rescale_estimate(voice, timeGetTime(), before, after);
}

void stream_restart_estimate(const VOICE& voice, uint32_t now) {
    voice.sample.finish_time.store(now);
    voice.stream.finish_fraction.store(0);
}

void stream_extend_estimate(const VOICE& voice, uint32_t now, uint32_t count, uint32_t lead,
                            uint32_t bytes_per_second) {
    STREAM_STATE& state = voice.stream;
    state.estimate_reached.store(false);
    const uint32_t finish = voice.sample.finish_time.load();
    // Behind the clock, the new data is heard once the lead has played from
    // now, and what the old estimate left of a millisecond means nothing.
    const bool from_now = time_reached(now, finish) && now != finish;
    if (bytes_per_second == 0) {
        voice.sample.finish_time.store(from_now ? now : finish);
        return;
    }
    const uint64_t thousandths =
        from_now ? (static_cast<uint64_t>(count) + lead) * 1000u
                 : static_cast<uint64_t>(count) * 1000u + state.finish_fraction.load();
    voice.sample.finish_time.store((from_now ? now : finish) +
                                   static_cast<uint32_t>(thousandths / bytes_per_second));
    state.finish_fraction.store(static_cast<uint32_t>(thousandths % bytes_per_second));
}

void stream_rescale_estimate(const VOICE& voice, uint32_t now, uint32_t before, uint32_t after) {
    // An end that has been reached stays where it was.
    if (before == 0 || after == 0 || before == after || stream_reached(voice)) {
        return;
    }
    // The rate entries do not wait for the streaming service (waiting would
    // give up the host mutex), so a refill may move the estimate meanwhile:
    // the rescale then starts again from what the refill left. A refill that
    // read the estimate before and stores after keeps the unscaled one.
    uint32_t finish = voice.sample.finish_time.load();
    for (;;) {
        if (time_reached(now, finish)) {
            return;
        }
        const uint64_t left = static_cast<uint64_t>(finish - now) * before / after;
        // Past half the clock's range the difference would read as behind.
        constexpr uint64_t LONGEST = 0x7FFFFFFFu;
        const uint32_t rescaled = now + static_cast<uint32_t>(left < LONGEST ? left : LONGEST);
        if (voice.sample.finish_time.compare_exchange(finish, rescaled)) {
            break;
        }
        finish = voice.sample.finish_time.load();
    }
    voice.stream.finish_fraction.store(0);
}

void stream_begin_play(const VOICE& voice) {
    STREAM_STATE& state = voice.stream;
    state.estimate_reached.store(false);
    state.quiet_ticks.store(0);
    state.stuck.store(false);
    state.failed_reads.store(0);
}

void stream_mark_reached(const VOICE& voice) {
    voice.stream.estimate_reached.store(true);
}

void stream_clear_reached(const VOICE& voice) {
    voice.stream.estimate_reached.store(false);
}

bool stream_reached(const VOICE& voice) {
    return voice.stream.estimate_reached.load();
}

namespace {

// Ticks a healthy voice may go without a refill: a half's duration at the
// rate it is heard, and two ticks for the timer's jitter. Unknown without a
// rate or a sample size: then only failing calls count as no progress.
// A half must take longer than two ticks for a crossing to be judged across
// a failed read: the cursor then cannot have passed both boundaries.
constexpr uint32_t MIN_TICKS_FOR_A_GAP = 2 + 3;

uint32_t quiet_tick_limit(const VOICE& voice) {
    const uint32_t bytes_per_sample = static_cast<uint32_t>(voice.sample.bytes_per_sample.load());
    const uint32_t rate = played_rate_of(voice);
    if (bytes_per_sample == 0 || rate == 0) {
        return UINT32_MAX;
    }
    constexpr uint32_t HALF_THOUSANDTHS = HALF_BUFFER_BYTES * 1000u;
    // A byte rate past the 32-bit range plays a half within a millisecond.
    const uint32_t bytes_per_second =
        rate > UINT32_MAX / bytes_per_sample ? UINT32_MAX : bytes_per_sample * rate;
    const uint32_t half_ms = HALF_THOUSANDTHS / bytes_per_second + 1;
    return half_ms / STREAM_TICK_MS + 3;
}

// quiet < quiet_tick_limit(voice), the same answer without its divisions:
// a healthy voice asks it at most ticks between refills. With q = quiet - 3,
// q < floor(half_ms / STREAM_TICK_MS) holds exactly when
// STREAM_TICK_MS * (q + 1) - 1 <= floor(HALF_THOUSANDTHS / bytes_per_second),
// that is when that product with bytes_per_second is at most
// HALF_THOUSANDTHS.
bool quiet_within_limit(const VOICE& voice, uint32_t quiet) {
    const uint32_t bytes_per_sample = static_cast<uint32_t>(voice.sample.bytes_per_sample.load());
    const uint32_t rate = played_rate_of(voice);
    if (bytes_per_sample == 0 || rate == 0) {
        return quiet != UINT32_MAX;
    }
    // The limit is at least three ticks, which most healthy ticks are within.
    if (quiet < 3) {
        return true;
    }
    constexpr uint64_t HALF_THOUSANDTHS = uint64_t{HALF_BUFFER_BYTES} * 1000u;
    const uint64_t product = uint64_t{bytes_per_sample} * rate;
    const uint64_t bytes_per_second = product < UINT32_MAX ? product : UINT32_MAX;
    const uint64_t ticks_ms = uint64_t{STREAM_TICK_MS} * (uint64_t{quiet} - 2u) - 1u;
    return ticks_ms <= HALF_THOUSANDTHS && ticks_ms * bytes_per_second <= HALF_THOUSANDTHS;
}

} // namespace

bool stream_tick_stuck(const VOICE& voice, bool refilled, bool failed) {
    STREAM_STATE& state = voice.stream;
    if (refilled) {
        state.quiet_ticks.store(0);
        state.stuck.store(false);
        return false;
    }
    const uint32_t quiet = state.quiet_ticks.load();
    if (quiet != UINT32_MAX) {
        state.quiet_ticks.store(quiet + 1);
    }
    if (!failed && quiet_within_limit(voice, quiet)) {
        if (state.stuck.load()) {
            state.stuck.store(false);
        }
        return false;
    }
    const uint32_t now = timeGetTime();
    const uint32_t finish = voice.sample.finish_time.load();
    constexpr uint32_t LONGEST = 0x7FFFFFFFu - GIVE_UP_MS;
    if (!state.stuck.load()) {
        // What was given is still to be heard until the estimate; the wait
        // is kept from now, so that a clock set back later, which restarts
        // it, cannot hold the voice for as long as the clock went back.
        const uint32_t to_hear =
            stream_reached(voice) || time_reached(now, finish) ? 0 : finish - now;
        state.give_up_after.store((to_hear < LONGEST ? to_hear : LONGEST) + GIVE_UP_MS);
        state.stuck_estimate.store(finish);
        state.stuck.store(true);
        state.stuck_since.store(now);
        return false;
    }
    // Nothing is refilled while the voice is stuck, so only a rate set since
    // has moved the estimate: the wait moves as far, though never below
    // GIVE_UP_MS. The clock going back leaves the estimate where it was.
    const uint32_t estimate = state.stuck_estimate.load();
    if (finish != estimate) {
        const int64_t moved = static_cast<int64_t>(state.give_up_after.load()) +
                              static_cast<int32_t>(finish - estimate);
        const int64_t wait = moved < GIVE_UP_MS             ? GIVE_UP_MS
                             : moved > LONGEST + GIVE_UP_MS ? LONGEST + GIVE_UP_MS
                                                            : moved;
        state.give_up_after.store(static_cast<uint32_t>(wait));
        state.stuck_estimate.store(finish);
    }
    const uint32_t since = state.stuck_since.load();
    if (!time_reached(now, since)) {
        state.stuck_since.store(now);
        return false;
    }
    return time_reached(now, since + state.give_up_after.load());
}

uint32_t stream_stuck_for(const VOICE& voice) {
    return timeGetTime() - voice.stream.stuck_since.load();
}

uint32_t stream_note_cursor_read(const VOICE& voice, bool read) {
    STREAM_STATE& state = voice.stream;
    const uint32_t before = state.failed_reads.load();
    const uint32_t history = (before << 1) | (read ? 0u : 1u);
    // Healthy voices read well tick after tick: the history stays 0 and is
    // not written again.
    if (history != before) {
        state.failed_reads.store(history);
    }
    if (!read) {
        const uint32_t last = voice.sample.last_play_cursor.load();
        if (last != NO_PLAY_CURSOR) {
            state.last_good_cursor.store(last);
        }
        return NO_PLAY_CURSOR;
    }
    // This read good, the one before failed, the one before that good (its
    // cursor is the one kept), and another failure among the six before: a
    // fault that comes and goes. A lone failure keeps the rule that the next
    // good read only records the cursor.
    constexpr uint32_t PATTERN = 0b111;
    constexpr uint32_t ONE_GAP = 0b010;
    constexpr uint32_t EARLIER = 0b111111000;
    if ((history & PATTERN) != ONE_GAP || (history & EARLIER) == 0 ||
        quiet_tick_limit(voice) < MIN_TICKS_FOR_A_GAP) {
        return NO_PLAY_CURSOR;
    }
    return state.last_good_cursor.load();
}
