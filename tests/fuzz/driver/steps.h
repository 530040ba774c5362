#pragma once

// One step of the input's program, numbered by operations.def.

#include "tests/fuzz/driver/input.h"

namespace fuzz {

// Runs the step, then checks what must hold between steps.
void run_step(Input& in);

} // namespace fuzz
