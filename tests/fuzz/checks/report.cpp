/*
 * Writes the harness's trace lines and failure messages to stderr. fail ends the process, so
 * whatever explains a failure, such as report_play, has to be called before it.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/provider.h"
#include "tests/fuzz/checks/report.h"

namespace fuzz {

// Read once at static initialization; any value turns tracing on, even 0.
const bool tracing = std::getenv("PROVIDER_FUZZ_TRACE") != nullptr;

void trace(const char* what, long a, long b) {
    if (tracing) {
        std::fprintf(stderr, "  %s %ld %ld\n", what, a, b);
    }
}

void fail(const char* format, ...) {
    std::fprintf(stderr, "provider_fuzz: invariant broken: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    // Abort keeps the noreturn promise and ends the run as a crash.
    std::abort();
}

// Sure_stuck wins over maybe_stuck in the wording. Without it the time shown is maybe_since, even
// for a play called progressing.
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

} // namespace fuzz
