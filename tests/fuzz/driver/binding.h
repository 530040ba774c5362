#pragma once

// Binding data to a voice: SAMPLE_INFO of any format over data allocated to
// exactly its length, and what the binding must leave of the voice.

#include "engine/records.h"
#include "tests/fuzz/driver/input.h"

namespace fuzz {

void bind_data(Input& in, SAMPLE3D* sample);

} // namespace fuzz
