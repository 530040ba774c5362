#pragma once

#include "engine/voice.h"

// The position service calls SetPosition on a voice's 3D buffer without the
// voice's busy counter. The host runs its timers under the host mutex, but
// the provider does not rely on it (the timer contract, docs/design.md):
// without it, binding, a failed binding and deactivation could release the
// buffer under that call. The service marks the voice it moves before it reads the
// buffer; release_buffers takes the buffer from the record before it looks
// at the mark, and waits while the mark names the voice. Each side writes
// first and reads second, in one order both threads see, so either the
// service reads no buffer or the release waits for it.

// The position service's mark on the voice it moves, for one scope.
class [[nodiscard]] voice_in_motion {
  public:
    explicit voice_in_motion(const VOICE& voice) {
        engine_state.moving_slot.exchange(voice.slot + 1);
    }
    ~voice_in_motion() {
        engine_state.moving_slot.store(0, std::memory_order_release);
    }

    voice_in_motion(const voice_in_motion&) = delete;
    voice_in_motion& operator=(const voice_in_motion&) = delete;
};

// On a host thread, after the voice's buffers have been taken from its
// record: returns once the position service is not calling them. Under the
// timer contract the service runs under the host mutex, which the caller
// holds, so it is never there and this is one load.
void wait_while_in_motion(const VOICE& voice);
