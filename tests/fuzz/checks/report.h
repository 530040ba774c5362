#pragma once

// What the harness tells of an input: its steps when traced, and a broken
// invariant, after which it stops.

#include "tests/fuzz/model/iteration.h"

namespace fuzz {

// PROVIDER_FUZZ_TRACE=1 prints every step, to follow an input that fails.
extern const bool tracing;

void trace(const char* what, long a = 0, long b = 0);

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...);

// What the harness knows of a watched play, told before the failure it explains.
void report_play(int index, const char* bound, const Watch& w);

// When traced, a served tick of a watched play: what the service did to it,
// what the harness counts of it, and the provider's own account of it.
void trace_tick(int index, const Watch& w);

} // namespace fuzz
