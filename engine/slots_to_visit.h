#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/voice.h"

// The slots the streaming service visits: one bit per slot in
// ENGINE_STATE::slots_to_visit, so that a tick finds every idle slot on one
// word instead of two lines of each record. A set bit is a slot that may be
// playing or may still hold a last cursor; a clear one is neither. Entries
// only set bits; the service alone clears them.

// A voice that is not playing (free, allocated, stopped, done) with its
// cursor cleared: serving it would only store the cleared cursor again and
// report nothing, so the service passes it over. The reads may be a moment
// old; a voice started meanwhile is served from the next tick, as one
// started just after this tick would be, and misses nothing: a start fills
// the whole buffer and clears the cursor.
inline bool slot_is_idle(const SAMPLE3D& sample) {
    return !status_low_byte_playing(sample.status.load()) &&
           sample.last_play_cursor.load() == NO_PLAY_CURSOR;
}

// Activation, while no timer runs: every slot once, to clear the last cursor
// that clearing the records left at 0.
void visit_every_slot();

// A start, once the voice's status says it plays: from the next reading of
// the word on, the service visits it.
void visit_slot(const VOICE& voice);

// The lowest slot at or after from that is to be visited, or MAX_SLOTS. The
// word is read anew at every call, so a voice started during a tick is
// visited at this one if its slot is still ahead.
int next_slot_to_visit(int from);

// The service found the slot idle: its bit is cleared. Answers false when a
// start set the voice playing meanwhile; the bit is then set again, and the
// voice served from the next tick.
bool stop_visiting(const VOICE& voice);
