#pragma once

// The invariants checked after steps, ticks, calls and waits. Each one
// broken is reported through fail(), which stops the run.

#include <cstdint>

#include "engine/records.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fuzz/model/iteration.h"

namespace fuzz {

// ---- plays (play_checks.cpp)

// The service ended a play: by exhaustion only once its refills can have
// played the data, else only after it made no progress for GIVE_UP_MS.
void check_not_early(int index, const Watch& w);
// A held play that no longer plays, though the host did not end it, was
// ended by the service: its end must have been reported.
void check_ended(int index);
// A voice heard out answers done from then on, whatever the clock or the
// rate does, until the host gives it something to play.
void check_heard_out(int index, uint32_t status);
// After a tick: has a bound of the play passed?
void check_watch(int index);
// A tick read the cursor of every voice that played, had a buffer and that
// no entry held (expected) exactly once, and of no other voice.
void check_tick_reads(const bool (&expected)[MAX_SLOTS]);
// An end report of voice i: outside ds_lock, with the voice's counter given
// back, at most once per play (counted here).
void check_end_report(int i);

// ---- the provider's state (state_checks.cpp)

// Every object the provider obtained is either still held by it, with the
// one reference it was given, or released exactly once.
void check_object(const fake::FakeObject& o, const void* com);
void check_objects();
// Between steps: counters and locks given back, no voice plays without a
// buffer, every play the service ended reported, every object held or
// released.
void check_step();
// After a deactivation: every slot free and empty, no timer, nothing held.
void check_deactivated();
// A wait of an entry (counted against the bound of a step): never in the
// streaming service, never with the host mutex or ds_lock held.
void check_wait();
// A DirectSound call, counted against the bound of a step.
void count_call();
// The streaming service, finding the voice held, left every field of it as it was.
void check_left_alone(const SAMPLE3D& before, const SAMPLE3D* held);

} // namespace fuzz
