#pragma once

// A DirectSound for the stress test that several threads may call at once:
// buffers with real memory behind Lock and a play cursor that runs with the
// clock, 3D interfaces and a listener that accept everything. It counts
// references, calls on released objects and calls made without the host's
// global lock while preference 18 asks for it. It keeps no call log.

#include <atomic>
#include <cstdint>

#include "host/directsound.h"

namespace stress {

struct DirectSoundFaults {
    std::atomic<long> lock_violations{0};
    std::atomic<long> calls_after_release{0};
    std::atomic<long> bad_locks{0}; // Lock ranges outside the buffer
};
DirectSoundFaults& directsound_faults();

// Creates the host's DirectSound object and primary buffer.
void make_directsound(IDirectSound** ds, IDirectSoundBuffer** primary);

struct ObjectCounts {
    long objects = 0;       // buffers, 3D interfaces and listeners handed out
    long unreleased = 0;    // still holding references
    long over_released = 0; // released more often than referenced
    long buffers = 0;
};
// Call with no other thread using DirectSound.
ObjectCounts count_objects();

} // namespace stress
