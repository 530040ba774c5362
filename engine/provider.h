#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/shared.h"

// Everything the provider keeps, in one record in static storage, zero at
// load.
struct PROVIDER {
    PROVIDER_STATE state;
    LISTENER_STATE listener;
    SAMPLE3D slots[MAX_SLOTS]; // the slot table: slot i at index i
    STREAM_STATE streams[MAX_SLOTS];
    STREAM_STATE stream_scratch; // what a handle that is no slot gets; nothing reads it

    // One word per slot, 1 while an entry waits for or holds that voice's
    // busy counter (see slot_hold).
    shared<int32_t> entry_gates[MAX_SLOTS];
    // Counts deactivations begun and activations. An entry that waited for a
    // voice while either ran finds the voice freed, or cleared and perhaps
    // handed out again.
    shared<uint32_t> activation_changes;
    // One past the highest slot allocated since the last activation, which
    // sets it to 0: no slot at or past it can be anything but free with its
    // last cursor cleared, so the streaming service stops there. Raised by
    // allocation, under the host mutex; read by the service.
    shared<int32_t> slots_handed_out;
    // Set by activation: the next tick visits every slot once, clearing the
    // last cursor that activation left at 0.
    shared<bool> full_walk_due;
    // Set while a deactivation runs; activated stays 1 until its end, so that
    // no activation can start in the middle of it. Entries only.
    bool deactivating;
};

extern PROVIDER provider;

// The names the rest of the provider knows the parts by.
inline PROVIDER_STATE& provider_state = provider.state;
inline LISTENER_STATE& listener_state = provider.listener;
inline SAMPLE3D (&slot_table)[MAX_SLOTS] = provider.slots;

// Everything back to its state at load. For tests, which load the provider
// once and need a fresh one for each case; no timer may run.
void reset_provider();

// Active and not being deactivated. Deactivation gives up the host mutex
// while it waits for each voice, so another host thread's entries run during
// it; data bound then would outlive it.
bool provider_takes_data();
