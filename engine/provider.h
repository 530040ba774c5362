#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/shared.h"

// The provider's state, in static storage, zero at load: the three records
// whose layout is fixed, and beside them the engine's own. Who writes and
// who reads each field is written beside it, in the terms records.h sets.

extern PROVIDER_STATE provider_state;
extern LISTENER_STATE listener_state;
extern SAMPLE3D slot_table[MAX_SLOTS]; // slot i at index i

// Provider-wide state the engine keeps for itself.
struct ENGINE_STATE {
    // Per slot, beside its SAMPLE3D (see there).
    STREAM_STATE streams[MAX_SLOTS];
    // Per slot: set while an entry waits for or holds that voice's busy
    // counter (see slot_hold); the streaming service never looks at it.
    shared<bool> entry_gates[MAX_SLOTS]; // entry | entries, with the mutex given up
    // Counts deactivations begun and activations. An entry that waited for a
    // voice while either ran finds the voice freed, or cleared and perhaps
    // handed out again.
    shared<uint32_t> activation_changes; // entry | entries, with the mutex given up
    // Bit i for slot i: the slots the streaming service visits, every one
    // that may be playing or hold a last cursor (engine/slots_to_visit.h).
    // Activation sets all; a start sets its voice's; only the service clears.
    shared<uint64_t> slots_to_visit; // activation, entry (start), stream | stream
    // Bit i for slot i: the slots whose auto_update may be on, which the
    // position service looks at (engine/slots_to_move.h).
    shared<uint64_t> slots_to_move; // entry | position
    // The slot + 1 of the voice whose 3D buffer the position service may be
    // calling, 0 for none (engine/voice_in_motion.h).
    shared<int32_t> moving_slot; // position | entry (release_buffers)
    // Set while a deactivation runs; activated stays 1 until its end, so that
    // no activation can start in the middle of it.
    bool deactivating; // entry | entries
};

extern ENGINE_STATE engine_state;

// Active and not being deactivated. Deactivation gives up the host mutex
// while it waits for each voice, so another host thread's entries run during
// it; data bound then would outlive it.
bool provider_takes_data();
