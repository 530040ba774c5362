/*
 * Writes the harness's diagnostics to stderr: step traces when tracing is on, and the state of a
 * play before a failure. fail does not return, so a caller that wants the play explained must call
 * report_play first. trace_tick puts the harness's count of a tick beside the provider's own
 * fields, so that the point where the two part can be found.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/provider.h"
#include "engine/voice.h"
#include "tests/fuzz/checks/report.h"

namespace fuzz {

// Read once, when the program's statics are initialised. Only the presence of the variable counts,
// so setting it to 0 turns tracing on as well.
const bool tracing = std::getenv("PROVIDER_FUZZ_TRACE") != nullptr;

void trace(const char* what, long a, long b) {
    if (tracing) {
        std::fprintf(stderr, "  %s %ld %ld\n", what, a, b);
    }
}

// Ends in abort, so no destructor runs and the state stays as it was when the invariant broke;
// callers rely on this and have no path for going on.
void fail(const char* format, ...) {
    std::fprintf(stderr, "provider_fuzz: invariant broken: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::abort();
}

// The time after "since" is sure_since for a play surely stuck and maybe_since otherwise, so for a
// progressing play it marks no stall. The wait printed is sure_wait in each case, unlike in
// trace_tick, which falls back to maybe_wait.
void report_play(int index, const char* bound, const Watch& w) {
    const SAMPLE3D& s = slot_table[index];
    std::fprintf(stderr,
                 "voice %d, %s: status 0x%x, %d end reports, %ld ticks served, %llu refills "
                 "(%llu allowed, %llu needed), quiet %u, %s since %u for %u ms, now %u, "
                 "offset %u of %u, loops %d\n",
                 index, bound, s.status.load(), it->ends[index], w.ticks,
                 static_cast<unsigned long long>(w.refills),
                 static_cast<unsigned long long>(w.refills_allowed),
                 static_cast<unsigned long long>(w.refills_needed), w.quiet,
                 w.sure_stuck    ? "stuck"
                 : w.maybe_stuck ? "perhaps stuck"
                                 : "progressing",
                 w.sure_stuck ? w.sure_since : w.maybe_since, w.sure_wait, now(), s.offset.load(),
                 s.length.load(), s.loop_count.load());
}

// A voice whose cursor was not read in this tick was not served and prints nothing.
void trace_tick(int index, const Watch& w) {
    if (!tracing || it->tick_reads[index] == 0) {
        return;
    }
    const VOICE v = voice_at(index);
    const STREAM_STATE& st = v.stream;
    // The word after the lock count appears only if a lock was tried. A watch without a buffer
    // shows cursor 0, and an unknown estimate still prints its number after the word unknown.
    std::fprintf(stderr,
                 "    tick %u voice %d: read%s%s, %d locks%s; cursor %u, last %u; "
                 "harness: refills %llu, quiet %u, %s since %u, wait %u, estimate %s%u; "
                 "provider: quiet %u, %s since %u, wait %u, finish %u, reads 0x%x%s\n",
                 now(), index, it->tick_read_failed[index] ? " failed" : "",
                 it->tick_reads[index] > 1 ? " more than once" : "", it->tick_locks[index],
                 it->tick_locks[index] == 0    ? ""
                 : it->tick_lock_usable[index] ? " taken"
                                               : " refused",
                 w.buffer != nullptr ? w.buffer->play_cursor : 0u, v.sample.last_play_cursor.load(),
                 static_cast<unsigned long long>(w.refills), w.quiet,
                 w.sure_stuck    ? "stuck"
                 : w.maybe_stuck ? "perhaps stuck"
                                 : "progressing",
                 w.sure_stuck ? w.sure_since : w.maybe_since,
                 w.sure_stuck ? w.sure_wait : w.maybe_wait, w.estimate_known ? "" : "unknown ",
                 w.estimate, st.quiet_ticks.load(), st.stuck.load() ? "stuck" : "not stuck",
                 st.stuck_since.load(), st.give_up_after.load(), v.sample.finish_time.load(),
                 st.failed_reads.load(), st.place_found.load() ? ", place found" : "");
}

} // namespace fuzz
