#pragma once

// The provider's entries, driven with arguments drawn from the input.

#include "tests/fuzz/driver/input.h"

namespace fuzz {

// Fills in the entries from the broker's rows; stops if a row is missing or
// one the harness does not drive appears.
void resolve_entries();
// One entry, as the host (or its second thread, inside a wait) calls it.
void run_entry(Input& in);

} // namespace fuzz
