#pragma once

// Faults planted in the fake DirectSound: a result once, a run of them or
// for good, on any method the provider calls; success without an object.

#include "host/directsound.h"
#include "tests/fuzz/driver/input.h"

namespace fuzz {

// A failure, a success code other than DS_OK, or DS_OK itself.
HRESULT fault_result(Input& in);
void inject_fault(Input& in);
// A voice's DirectSound fails from now on, at once and for good: the refills'
// Lock, Play, the cursor reads, or all three; or it recovers from every fault.
void fail_for_good(Input& in);

} // namespace fuzz
