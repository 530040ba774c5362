#pragma once

// Each DirectSound call the provider makes, as the model learns from it.

#include "tests/fakes/fake_directsound.h"

namespace fuzz {

// What the fake is about to answer: the memory a lock lends, and what the
// service's calls of the tick under way came to for each voice.
void note_call(const fake::Call& c);

} // namespace fuzz
