#pragma once

// What runs when the fakes call back: a wait of an entry, in which timer
// ticks and a second host thread's entry may run, and each DirectSound call.

#include "tests/fakes/fake_directsound.h"

namespace fuzz {

void on_sleep();
void on_call(const fake::Call& call);

} // namespace fuzz
