/*
 * Judges the watched play of a voice by setting its Watch record against the slot table, the tick
 * counters and the end reports, and stops the run at the first contradiction. check_watch does the
 * periodic part: it polls the status, applies the deadline by which the data was heard, then the
 * limits on refills and on lack of progress, and passes a play that stopped at such a limit to
 * check_ended, which closes the watch. check_end_report raises it->ends, the count by which the
 * others tell whether an end was reported.
 */
#include <cstdint>

#include "engine/provider.h"
#include "engine/records.h"
#include "tests/fakes/fake_host.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/model/iteration.h"

namespace fuzz {

void check_not_early(int index, const Watch& w) {
    if (!w.judged || w.refills >= w.refills_needed) {
        return;
    }
    // Tested before the excuse of being stuck, so a play known to have written data fails here
    // even when it looked stuck. After a clock jump the elapsed time proves nothing and the test
    // is skipped.
    if (w.written_known && !w.clock_jumped &&
        since(w.heard_no_sooner) < static_cast<int32_t>(GIVE_UP_MS)) {
        report_play(index, "given up early", w);
        fail("voice %d was given up %d ms after what the start wrote can have been heard", index,
             since(w.heard_no_sooner));
    }
    // A play that is perhaps stuck may be ended once that has lasted GIVE_UP_MS; after a clock
    // jump the duration cannot be trusted, so looking stuck is enough.
    if (w.maybe_stuck &&
        (w.clock_jumped || since(w.maybe_since) >= static_cast<int32_t>(GIVE_UP_MS))) {
        return;
    }
    report_play(index, "ended early", w);
    fail("voice %d was ended before its data can have been heard, while making progress", index);
}

void check_ended(int index) {
    Watch& w = voice(index).watch;
    if (!w.on || status_low_byte_playing(slot_table[index].status.load())) {
        return;
    }
    trace("ended by the service: voice, reports", index, it->ends[index]);
    if (w.expect_report && it->ends[index] != 1) {
        report_play(index, "ended", w);
        fail("voice %d stopped playing with %d end reports", index, it->ends[index]);
    }
    w.on = false;
}

void check_heard_out(int index, uint32_t status) {
    const Watch& w = voice(index).watch;
    if (w.on && w.heard_out && status_low_byte_playing(status)) {
        report_play(index, "heard out before", w);
        fail("voice %d answers playing (0x%x) again after its data was heard", index, status);
    }
}

void check_watch(int index) {
    Watch& w = voice(index).watch;
    SAMPLE3D* s = &slot_table[index];
    if (w.heard_out) {
        check_heard_out(index, e.status(s));
    }
    // One TICK_MS past the finish leaves the service time for the tick that ends the play.
    // Clearing timed makes this judgement happen once.
    if (w.timed && since(w.finish) >= static_cast<int32_t>(TICK_MS)) {
        w.timed = false;
        trace("heard out: voice, reports", index, it->ends[index]);
        // Read before the status is asked below, so a report made during that call cannot satisfy
        // this test.
        if (w.expect_report && it->ends[index] == 0) {
            report_play(index, "heard out", w);
            fail("voice %d was not reported ended after its data was heard", index);
        }
        if (status_low_byte_playing(e.status(s))) {
            report_play(index, "heard out", w);
            fail("voice %d still answers playing after its data was heard", index);
        }
        // The service has seen it heard out only if it served the voice.
        w.heard_out = it->tick_reads[index] > 0;
    }
    const char* bound = nullptr;
    // A sure_wait of the largest uint32_t sets no limit; testing for it first also keeps sure_wait
    // + TICK_MS from wrapping to a tiny bound.
    if (w.refills >= w.refills_allowed) {
        bound = "out of data";
    } else if (w.sure_stuck && w.sure_wait != std::numeric_limits<uint32_t>::max() &&
               since(w.sure_since) >= static_cast<int32_t>(w.sure_wait + TICK_MS)) {
        bound = "no progress";
    }
    if (bound == nullptr) {
        return;
    }
    trace(bound, index, w.ticks);
    if (status_low_byte_playing(s->status.load())) {
        report_play(index, bound, w);
        fail("voice %d still plays past its bound (%s)", index, bound);
    }
    check_ended(index);
}

void check_tick_reads(const bool (&expected)[MAX_SLOTS]) {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (it->tick_reads[i] != (expected[i] ? 1 : 0)) {
            fail("a tick read the cursor of voice %d %d times (status 0x%x, busy %d, %s)", i,
                 it->tick_reads[i], slot_table[i].status.load(), slot_table[i].busy.load(),
                 expected[i] ? "playing" : "not playing");
        }
    }
}

void check_end_report(int i) {
    if (fake::host().lock_depth != 0) {
        fail("end of voice %d reported under ds_lock", i);
    }
    // The one count allowed is the harness's own hold on this voice.
    if (slot_table[i].busy.load() != (it->hold_slot == i ? 1 : 0)) {
        fail("end of voice %d reported while its busy counter is %d", i, slot_table[i].busy.load());
    }
    trace("end reported by voice", i, it->ends[i] + 1);
    if (++it->ends[i] > 1) {
        fail("voice %d reported the end of one play %d times", i, it->ends[i]);
    }
}

} // namespace fuzz
