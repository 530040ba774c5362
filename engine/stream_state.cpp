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
    state.place_found.store(false);
    state.place_found_at.store(0);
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
    stream_rescale_estimate(voice, system_clock_ms(), before, after);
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
    state.place_found.store(false);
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

// Whether quiet ticks without a refill are within what a healthy voice may
// go: a half's duration at the rate it is heard in whole ticks,
// floor(half_ms / STREAM_TICK_MS) with half_ms = floor(HALF_THOUSANDTHS /
// bytes_per_second) + 1, and three ticks for the timer's jitter. Without a
// rate or a sample size only failing calls count as no progress. Worked
// without divisions, as a healthy voice asks it at most ticks between
// refills: with q = quiet - 3, q < floor(half_ms / STREAM_TICK_MS) holds
// exactly when STREAM_TICK_MS * (q + 1) - 1 <= floor(HALF_THOUSANDTHS /
// bytes_per_second), that is when that product with bytes_per_second is at
// most HALF_THOUSANDTHS.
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

// The cursor cannot have played a half over ticks ticks, however late the
// last of them came: it has then crossed one half boundary at most, and
// which is told by where it stands. Unknown without a rate or a sample size.
bool within_a_half(const VOICE& voice, uint32_t ticks) {
    const uint64_t bytes_per_second =
        uint64_t{static_cast<uint32_t>(voice.sample.bytes_per_sample.load())} *
        played_rate_of(voice);
    constexpr uint64_t HALF_THOUSANDTHS = uint64_t{HALF_BUFFER_BYTES} * 1000u;
    const uint64_t ms = uint64_t{ticks} * STREAM_TICK_MS + STREAM_TICK_JITTER_MS;
    return bytes_per_second != 0 && ms < HALF_THOUSANDTHS &&
           ms * bytes_per_second < HALF_THOUSANDTHS;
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
    const uint32_t now = system_clock_ms();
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
    return system_clock_ms() - voice.stream.stuck_since.load();
}

namespace {

// failed_reads: the count of failed reads, and two marks.
constexpr uint32_t READS_FAILED = 0x3FFFFFFFu;
constexpr uint32_t PLACE_LOST = 0x80000000u;          // until all written has been heard
constexpr uint32_t PLACE_LOST_FOR_GOOD = 0x40000000u; // until the next start or resume

// A good read that cannot be judged against the cursor before a gap, or one
// while the voice has lost its place.
CURSOR_JUDGEMENT find_place(const VOICE& voice, uint32_t lost, uint32_t play_cursor) {
    STREAM_STATE& state = voice.stream;
    if (lost == PLACE_LOST_FOR_GOOD) {
        return {NO_PLAY_CURSOR, true};
    }
    const uint32_t now = system_clock_ms();
    if (lost == 0 && state.place_found.load() && now - state.place_found_at.load() < GIVE_UP_MS) {
        state.failed_reads.store(PLACE_LOST_FOR_GOOD);
        return {NO_PLAY_CURSOR, true};
    }
    // The estimate is kept from the data written; a tick's lateness to spare.
    if (!stream_reached(voice) &&
        !time_reached(now, voice.sample.finish_time.load() + STREAM_TICK_JITTER_MS)) {
        state.failed_reads.store(PLACE_LOST);
        return {NO_PLAY_CURSOR, true};
    }
    // All written has been heard: the half the cursor is not in is refilled,
    // judged as a crossing from the other one.
    state.failed_reads.store(0);
    state.place_found.store(true);
    state.place_found_at.store(now);
    return {play_cursor > HALF_BUFFER_BYTES ? 0u : VOICE_BUFFER_BYTES - 1u, false};
}

} // namespace

CURSOR_JUDGEMENT stream_note_cursor_read(const VOICE& voice, bool read, uint32_t play_cursor) {
    STREAM_STATE& state = voice.stream;
    const uint32_t reads = state.failed_reads.load();
    const uint32_t failed = reads & READS_FAILED;
    const uint32_t lost = reads & ~READS_FAILED;
    if (!read) {
        // The first failure keeps the cursor the voice was judged by (none
        // just after a start); the later ones keep it as it is.
        if (reads == 0) {
            state.last_good_cursor.store(voice.sample.last_play_cursor.load());
        }
        state.failed_reads.store(lost | (failed == READS_FAILED ? failed : failed + 1));
        return {NO_PLAY_CURSOR, false};
    }
    if (lost == 0 && within_a_half(voice, failed + 1)) {
        state.failed_reads.store(0);
        return {state.last_good_cursor.load(), false};
    }
    return find_place(voice, lost, play_cursor);
}
