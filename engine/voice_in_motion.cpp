#include "engine/voice_in_motion.h"

#include "host/system.h"

void wait_while_in_motion(const VOICE& voice) {
    // The position service makes one DirectSound call for the voice and
    // leaves; it never waits for a host thread, so this ends.
    while (engine_state.moving_slot.load(std::memory_order_seq_cst) == voice.slot + 1) {
        system_sleep(0);
    }
}
