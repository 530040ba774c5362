#include <cstdint>
#include <limits>

#include "engine/records.h"
#include "engine/timing.h"
#include "tests/fuzz/model/memory.h"
#include "tests/fuzz/model/plays.h"
#include "tests/fuzz/model/predictions.h"

namespace fuzz {

namespace {

// How long bytes take at bytes_per_second, rounded up, and a millisecond more
// for the provider's own rounding.
uint32_t ms_for(uint64_t bytes, uint32_t bytes_per_second) {
    return static_cast<uint32_t>((bytes * 1000u + bytes_per_second - 1) / bytes_per_second) + 1;
}

// A give-up wait made longer by ms; one too long to time across the clock's
// range is no bound.
void lengthen_wait(uint32_t& wait, uint32_t ms) {
    if (wait == std::numeric_limits<uint32_t>::max()) {
        return;
    }
    const uint64_t moved = uint64_t{wait} + ms;
    wait =
        moved < BIG_JUMP_MS ? static_cast<uint32_t>(moved) : std::numeric_limits<uint32_t>::max();
}

} // namespace

uint32_t known_byte_rate(const Voice& v, const fake::FakeBuffer* b, uint32_t rate_set) {
    const uint32_t rate = rate_set != 0 ? rate_set : v.data_rate;
    if (b == nullptr || frequency_faulted(b) || v.bytes_per_sample < 1 || v.bytes_per_sample > 4 ||
        rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        return 0;
    }
    return static_cast<uint32_t>(v.bytes_per_sample) * rate;
}

uint32_t quiet_limit(uint32_t bytes_per_second) {
    return (HALF_BUFFER_BYTES * 1000u / bytes_per_second + 1) / STREAM_TICK_MS + 4;
}

uint64_t refills_allowed(const Voice& v) {
    if (v.loops == 0) {
        return std::numeric_limits<uint64_t>::max(); // never runs out; no progress still ends it
    }
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(v.loops)} * v.length;
    return bytes / HALF_BUFFER_BYTES + 4 + 1;
}

void retime_watch(int index, uint32_t rate) {
    Voice& v = voice(index);
    Watch& w = v.watch;
    const uint32_t before = known_byte_rate(v, w.buffer, v.rate);
    const uint32_t after = known_byte_rate(v, w.buffer, rate);
    if (frequency_faulted(w.buffer) || before == 0 || after == 0) {
        w.timed = false;
        w.estimate_known = false;
        // A wait the provider fixed may move with a rate the harness cannot
        // follow: the play has no time bound from here.
        w.maybe_wait = std::numeric_limits<uint32_t>::max();
        w.sure_wait = std::numeric_limits<uint32_t>::max();
    }
    w.bytes_per_second = after;
    // Past half the clock's range a time would read as behind: the
    // provider keeps an end there, and so does the harness.
    const auto rescaled = [before, after](uint32_t left) {
        const uint64_t scaled = uint64_t{left} * before / after;
        return now() + static_cast<uint32_t>(scaled < 0x7FFFFFFFu ? scaled : 0x7FFFFFFFu);
    };
    if (w.timed && since(w.finish) < 0) {
        w.finish = rescaled(w.finish - now());
    }
    if (w.estimate_known && since(w.estimate) < 0) {
        const uint32_t estimate = w.estimate;
        w.estimate = rescaled(w.estimate - now() + 1);
        // The provider moves a wait it has fixed as far as its estimate
        // moved, which is no further than the harness's own moved. A rate
        // set higher leaves the harness's waits as they were: the provider
        // may shorten its own, or keep it where its end counts as reached.
        const int32_t moved = static_cast<int32_t>(w.estimate - estimate);
        if (moved > 0 && w.maybe_stuck) {
            lengthen_wait(w.maybe_wait, static_cast<uint32_t>(moved));
        }
        if (moved > 0 && w.sure_stuck) {
            lengthen_wait(w.sure_wait, static_cast<uint32_t>(moved));
        }
    }
    if (frequency_faulted(w.buffer) || before == 0 || after == 0) {
        w.written_known = false;
    } else if (w.written_known && since(w.heard_no_sooner) < 0) {
        w.heard_no_sooner = rescaled(w.heard_no_sooner - now());
    }
}

void begin_play(int index, bool started, bool clean_before) {
    Voice& v = voice(index);
    Watch& w = v.watch;
    it->ends[index] = 0; // a new play: its end may be reported once
    w = Watch{};
    fake::FakeBuffer* b = fake::buffer_of(slot_table[index].buffer.load());
    if (b == nullptr) {
        return; // check_step reports a voice that plays without a buffer
    }
    const SAMPLE3D& s = slot_table[index];
    w.on = true;
    w.serial = ++it->next_serial;
    w.buffer = b;
    w.expect_report = v.callback;
    w.refills_allowed = refills_allowed(v);
    // The start wrote the whole buffer at most, and nothing before it can
    // still be heard.
    w.bytes_per_second = known_byte_rate(v, b, v.rate);
    if (w.bytes_per_second != 0) {
        w.estimate_known = true;
        w.estimate = now() + ms_for(VOICE_BUFFER_BYTES, w.bytes_per_second);
    }
    const int32_t bytes_per_sample = v.bytes_per_sample;
    const uint32_t whole_length =
        bytes_per_sample > 1
            ? s.length.load() - s.length.load() % static_cast<uint32_t>(bytes_per_sample)
            : s.length.load();
    // A start plays from the beginning for the loop count left: every half
    // of data must be refilled over once the cursor has left it before the
    // data can have been heard; the play's end by exhaustion comes later.
    const uint32_t loop_end = s.loop_end.load();
    if (started && s.loop_start.load() == 0 &&
        (loop_end == LOOP_END_OF_DATA || loop_end >= s.length.load())) {
        const int32_t loops = s.loop_count.load();
        w.judged = true;
        w.refills_needed =
            loops == 0
                ? std::numeric_limits<uint64_t>::max()
                : (uint64_t{static_cast<uint32_t>(loops)} * whole_length + HALF_BUFFER_BYTES - 1) /
                      HALF_BUFFER_BYTES;
        // The start wrote the passes' data, up to the whole buffer, if its
        // locks went through.
        const uint64_t passes =
            loops == 0 ? VOICE_BUFFER_BYTES : uint64_t{static_cast<uint32_t>(loops)} * whole_length;
        const uint64_t written = passes < VOICE_BUFFER_BYTES ? passes : VOICE_BUFFER_BYTES;
        if (clean_before && w.bytes_per_second != 0 && written != 0) {
            w.written_known = true;
            w.heard_no_sooner =
                now() + static_cast<uint32_t>(written * 1000u / w.bytes_per_second) - TICK_MS;
        }
    }
    // Data of one pass that the start wrote whole is heard by its duration at
    // the rate DirectSound plays, unless a failed SetFrequency left it unknown.
    const uint32_t rate = v.rate != 0 ? v.rate : v.data_rate;
    if (!started || !clean_before || v.loops != 1 || frequency_faulted(b) ||
        (bytes_per_sample != 1 && bytes_per_sample != 2) || rate == 0 || rate > HIGHEST_RATE) {
        return;
    }
    const uint32_t whole = v.length - v.length % static_cast<uint32_t>(bytes_per_sample);
    if (whole == 0 || whole > VOICE_BUFFER_BYTES) {
        return;
    }
    w.timed = true;
    w.finish =
        now() + static_cast<uint32_t>(uint64_t{whole} * 1000u /
                                      (uint64_t{static_cast<uint32_t>(bytes_per_sample)} * rate));
}

void replan(int index) {
    SAMPLE3D& s = slot_table[index];
    Voice& v = voice(index);
    Watch& w = v.watch;
    fake::FakeBuffer* b = fake::buffer_of(s.buffer.load());
    if (!status_low_byte_playing(s.status.load()) || b == nullptr) {
        return;
    }
    if (!w.on || w.buffer != b) {
        w = Watch{}; // what the play was given is not known
        w.on = true;
        w.buffer = b;
        w.bytes_per_second = known_byte_rate(v, b, v.rate);
    }
    w.serial = ++it->next_serial;
    w.expect_report = v.callback && (s.status.load() == STATUS_PLAYING || it->ends[index] > 0);
    w.refills = 0;
    w.refills_allowed = refills_allowed(v);
    w.judged = false;
    w.timed = false;
    w.heard_out = false;
}

void settle(int index) {
    if (index >= 0 && !status_low_byte_playing(slot_table[index].status.load())) {
        voice(index).watch.on = false;
    }
}

void forget_voices() {
    for (Voice& v : it->voices) {
        let_go(v);
        v = Voice{};
    }
}

void account_tick(int index, Watch& w) {
    if (it->tick_reads[index] == 0) {
        return; // not served: held, or not playing
    }
    ++w.ticks;
    const bool refilled = it->tick_locks[index] > 0 && it->tick_lock_usable[index];
    const bool failed = it->tick_read_failed[index] || (it->tick_locks[index] > 0 && !refilled);
    const uint32_t quiet = w.quiet;
    if (refilled) {
        ++w.refills;
        w.quiet = 0;
        if (w.estimate_known) {
            // At most a half more, heard at most the rest of the buffer later.
            const uint32_t from = since(w.estimate) < 0 ? w.estimate : now();
            w.estimate = from + ms_for(HALF_BUFFER_BYTES + VOICE_BUFFER_BYTES, w.bytes_per_second);
        }
    } else if (w.quiet != std::numeric_limits<uint32_t>::max()) {
        ++w.quiet;
    }
    const bool sure = failed || (!refilled && w.bytes_per_second != 0 &&
                                 quiet >= quiet_limit(w.bytes_per_second));
    // The provider's half duration is at least three ticks; and a good read
    // after failed ones that leaves the voice unsure which half plays makes
    // no progress either, so no progress is perhaps made until a refill.
    const bool maybe = failed || (!refilled && (quiet >= 3 || w.maybe_stuck));
    // The provider fixes its wait when it finds the voice stuck (what was
    // written, heard, and GIVE_UP_MS more) and keeps its length when the
    // clock is set back; it finds it stuck on some tick of the run the
    // harness thinks perhaps stuck.
    if (!maybe) {
        w.maybe_stuck = false;
    } else {
        if (!w.maybe_stuck) {
            w.maybe_stuck = true;
            w.maybe_since = now();
            w.maybe_wait = 0;
        } else if (since(w.maybe_since) < 0) {
            w.maybe_since = now();
        }
        uint32_t wait = std::numeric_limits<uint32_t>::max();
        if (w.estimate_known) {
            const uint32_t to_hear = since(w.estimate) >= 0 ? 0 : w.estimate - now();
            if (to_hear < BIG_JUMP_MS) {
                wait = to_hear + GIVE_UP_MS;
            }
        }
        w.maybe_wait = wait > w.maybe_wait ? wait : w.maybe_wait;
    }
    // Surely stuck from a tick on which the provider was stuck too: it found
    // the voice stuck on that tick or before, so its wait is bounded by the
    // longest up to then, begun no later, and begun again no later when the
    // clock went back.
    if (!sure) {
        w.sure_stuck = false;
    } else if (!w.sure_stuck) {
        w.sure_stuck = true;
        w.sure_since = now();
        w.sure_wait = w.maybe_wait;
    } else if (since(w.sure_since) < 0) {
        w.sure_since = now();
    }
}

} // namespace fuzz
