#pragma once

// The bounds of each play the harness holds to its end: when its data runs
// out, when it has been heard, how long it may make no progress. Begun at a
// start or resume, planned anew by the setters, counted at every served
// tick.

#include <cstdint>

#include "tests/fakes/fake_directsound.h"
#include "tests/fuzz/model/iteration.h"

namespace fuzz {

// The rate a voice is heard at, in bytes a second, where the harness knows
// it for certain; else 0.
uint32_t known_byte_rate(const Voice& v, const fake::FakeBuffer* b, uint32_t rate_set);
// Ticks a voice surely makes no progress on once it has gone this many
// without a refill: past a half's duration at the rate heard, with room for
// the provider's rounding and its allowance for the timer.
uint32_t quiet_limit(uint32_t bytes_per_second);
// Each refill writes a half; the data lasts at most loops × length bytes, and
// the fourth refill that finds it exhausted ends the play; one more to spare.
uint64_t refills_allowed(const Voice& v);

// The rate changes while a play is watched: the buffer plays on at the new
// rate, so what the play has still to run takes the rate before over the new
// one as long; where the rate that plays is not known, there is no time bound.
void retime_watch(int index, uint32_t rate);
// A start or resume made a new play of the voice.
void begin_play(int index, bool started, bool clean_before);
// The host changed where the play is or how often it loops: the rest of it
// is bounded anew from now; what it has made of progress runs on.
void replan(int index);
// After a host entry that may end the play: stop, end, release, binding.
void settle(int index);
// Every voice is made anew: each lets go of its data.
void forget_voices();

// A served tick of a watched play, as the provider must count it: progress
// is a refill DirectSound took; a tick whose cursor read failed, whose due
// refill was refused, or that comes past a half's duration without a refill
// makes none.
void account_tick(int index, Watch& w);

} // namespace fuzz
