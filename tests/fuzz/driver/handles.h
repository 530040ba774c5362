#pragma once

// The handles an entry is given, drawn from the input.

#include "engine/records.h"
#include "tests/fuzz/driver/input.h"

namespace fuzz {

// A handle for the voice entries: any of the 64 slots, free or not, or one
// that is no voice: null, the listener's, a record outside the table, a
// pointer to any byte inside a slot.
SAMPLE3D* sample_from(Input& in);
// A handle for the 3D object entries: a voice, null, the listener, another
// record of the listener's kind, one of a kind nobody knows, or a record of
// the voices' kind that is no voice: outside the table or inside a slot.
OBJECT3D* object_from(Input& in);
// Where a getter writes: place, or now and then null.
float* out_float(Input& in, float* place);

} // namespace fuzz
