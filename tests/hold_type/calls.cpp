// What needs a voice held takes the held voice: made from a hold it
// compiles, made from a plain voice it must not. tests/hold_type/check.py
// compiles this once for each CALL below.

#include "engine/buffer.h"
#include "engine/held_voice.h"
#include "engine/slots.h"
#include "engine/stream.h"

void call(const VOICE& voice, const TIMERS_STOPPED& stopped) {
    const service_hold hold(voice);
    const HELD_VOICE& held = *hold.held();
    (void)held;
    (void)stopped;
    CALL;
}
