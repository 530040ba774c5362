#pragma once

// The steps and the entries, numbered by operations.def: each owns as many
// consecutive codes as its weight.

#include <cstdint>
#include <vector>

#include "tests/fuzz/driver/input.h"

namespace fuzz {

#define NO_OPERATION(name, weight)

enum class Step {
#define STEP(name, weight) name,
#define ENTRY NO_OPERATION
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
};

enum class Entry {
#define STEP NO_OPERATION
#define ENTRY(name, weight) name,
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
};

#undef NO_OPERATION

const std::vector<Step>& step_codes();
const std::vector<Entry>& entry_codes();

template <typename Op> Op pick_operation(Input& in, const std::vector<Op>& codes) {
    return codes[in.u8() % codes.size()];
}

} // namespace fuzz
