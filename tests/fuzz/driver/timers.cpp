/*
 * Runs the provider's stream and position timers on demand, through the fake host. A position tick
 * only fires its timer. A stream tick records each slot's state first, fires, then compares the
 * outcome with that record, using the counters in the shared iteration state that it cleared
 * beforehand.
 */
#include <cstddef>
#include <cstdint>

#include "engine/provider.h"
#include "engine/records.h"
#include "tests/fakes/fake_host.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/driver/timers.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/plays.h"

namespace fuzz {

namespace {

void fire(uint32_t handle) {
    fake::fire_timer(handle);
}

// The live timers, told apart by how activation set them up.
uint32_t live_timer(bool stream) {
    const auto& timers = fake::host().timers;
    // Searches from the last entry back; a handle is the index plus one, so entry 1 gives handle 2
    // and 0 means no live timer.
    for (size_t i = timers.size(); i-- > 0;) {
        const fake::Timer& t = timers[i];
        if (!t.started || t.released) {
            continue;
        }
        if (stream ? t.frequency != 0 : t.period_us != 0) {
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

} // namespace

void stream_tick() {
    const uint32_t handle = live_timer(true);
    if (handle == 0) {
        return;
    }
    // A tick can run inside another, when an end report calls an entry that waits; only the
    // outermost resets the counters and judges, or the inner one would wipe its records.
    const bool outer = it->stream_depth == 0;
    bool expected[MAX_SLOTS] = {};
    bool was_playing[MAX_SLOTS] = {};
    int serial[MAX_SLOTS] = {};
    Watch before[MAX_SLOTS];
    if (outer) {
        it->callback_acted = false;
        for (int i = 0; i < MAX_SLOTS; ++i) {
            const SAMPLE3D& s = slot_table[i];
            it->tick_reads[i] = 0;
            it->tick_read_failed[i] = false;
            it->tick_locks[i] = 0;
            it->tick_lock_usable[i] = false;
            it->ended_serial[i] = 0;
            was_playing[i] = status_low_byte_playing(s.status.load());
            expected[i] = was_playing[i] && s.buffer.load() != nullptr && s.busy.load() == 0;
            const Watch& w = voice(i).watch;
            if (w.on) {
                serial[i] = w.serial;
                before[i] = w;
            }
        }
    }
    const int saved = it->callback_depth;
    // end_reported notes an ended play only at depth 0, so a tick nested in a report needs a fresh
    // count.
    it->callback_depth = 0;
    ++it->stream_depth;
    fire(handle);
    --it->stream_depth;
    it->callback_depth = saved;
    if (!outer) {
        return;
    }
    // An entry called from an end report may start or halt voices the tick
    // has yet to reach.
    if (!it->callback_acted) {
        check_tick_reads(expected);
    }
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (serial[i] == 0) {
            continue;
        }
        Watch& current = voice(i).watch;
        const bool same = current.on && current.serial == serial[i];
        // If play 7 ends and its report starts play 8, the serials differ but ended_serial holds
        // 7, so the copy taken before the tick is judged. A play that was replaced or dropped
        // without such a note is skipped.
        Watch* w = same ? &current : it->ended_serial[i] == serial[i] ? &before[i] : nullptr;
        if (w == nullptr) {
            continue;
        }
        account_tick(i, *w);
        trace_tick(i, *w);
        if (was_playing[i] && (!same || !status_low_byte_playing(slot_table[i].status.load()))) {
            check_not_early(i, *w);
        }
    }
}

void position_tick() {
    const uint32_t handle = live_timer(false);
    if (handle != 0) {
        fire(handle);
    }
}

} // namespace fuzz
