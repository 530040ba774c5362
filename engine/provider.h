#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/shared.h"

// The provider's state, in static storage, zero at load: the three records
// whose layout is fixed, and beside them the engine's own.
//
// Who may touch a field is written where it is declared:
//   entry    an entry, on a host thread holding the host mutex
//   hold     an entry holding the voice's slot_hold, or the streaming service
//            holding its service_hold (either excludes the other)
//   stream   the streaming service, on the host's timer thread
//   position the position service, on the host's timer thread
//   anyone   all of them; such a field is shared, and each reader takes it
//            whole at the moment it reads
// "Set at activation" means while no timer runs.

extern PROVIDER_STATE provider_state;
extern LISTENER_STATE listener_state;
extern SAMPLE3D slot_table[MAX_SLOTS]; // slot i at index i

// Provider-wide state the engine keeps for itself.
struct ENGINE_STATE {
    // Per slot, beside its SAMPLE3D. Written by the streaming service and
    // the entries holding the voice, set at activation; the rate entries
    // also rescale the estimate without the hold (see stream_state.h).
    STREAM_STATE streams[MAX_SLOTS];
    // Per slot: 1 while an entry waits for or holds that voice's busy
    // counter (see slot_hold). Entries only; the streaming service never
    // looks at it.
    shared<int32_t> entry_gates[MAX_SLOTS];
    // Counts deactivations begun and activations. An entry that waited for a
    // voice while either ran finds the voice freed, or cleared and perhaps
    // handed out again. Written by entries; read by an entry waiting for a
    // voice with the host mutex given up.
    shared<uint32_t> activation_changes;
    // One past the highest slot allocated since the last activation, which
    // sets it to 0: no slot at or past it can be anything but free with its
    // last cursor cleared, so the streaming service stops there. Raised by
    // allocation (entry); read by the streaming service.
    shared<int32_t> slots_handed_out;
    // Set by activation; read and cleared by the streaming service, whose
    // next tick visits every slot once to clear the last cursor that
    // activation left at 0.
    shared<bool> full_walk_due;
    // Set while a deactivation runs; activated stays 1 until its end, so that
    // no activation can start in the middle of it. Entries only.
    bool deactivating;
};

extern ENGINE_STATE engine_state;

// Everything back to its state at load. For tests, which load the provider
// once and need a fresh one for each case; no timer may run.
void reset_provider();

// Active and not being deactivated. Deactivation gives up the host mutex
// while it waits for each voice, so another host thread's entries run during
// it; data bound then would outlive it.
bool provider_takes_data();
