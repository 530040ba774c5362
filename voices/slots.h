#pragma once

#include <cstdint>

#include "host/call.h"
#include "voices/sample.h"

extern SAMPLE3D slot_table[MAX_SLOTS];

// The slot's index, or -1 for a handle that is not exactly one of the slots.
int slot_index(const SAMPLE3D* sample);

// Deactivation calls this before it halts the voices, activation before it
// clears them; entries waiting for a voice meanwhile then give up.
void note_activation_change();

// Clears a record to a free voice, as activation does while no timer runs.
void clear_slot(SAMPLE3D* sample);

// Interlocked changes of a voice's busy counter; each answers the new value.
int32_t busy_increment(SAMPLE3D* sample);
int32_t busy_decrement(SAMPLE3D* sample);

// A free voice, or a handle that is not a slot, which every voice entry
// treats alike.
bool voice_is_free(const SAMPLE3D* sample);
// Data is bound: a length and a data pointer.
bool voice_has_data(const SAMPLE3D* sample);

// Resets a record to its allocation defaults (buffers, 3D values and the end
// callback stay).
void init_sample(SAMPLE3D* sample);

// Takes the voice's busy counter for an entry, giving up the host mutex while
// it waits; on return the caller holds the host mutex again, and the voice
// when it answers true. False: a deactivation ran while it waited, and the
// caller must change nothing.
[[nodiscard]] bool slot_acquire(SAMPLE3D* sample);
void slot_release(SAMPLE3D* sample);

// Takes the voice, marks it done, resets its buffer and gives it back; false
// when slot_acquire gave up.
bool halt_sample(SAMPLE3D* sample);

SAMPLE3D* HOST_CALL Y3D_allocate_3D_sample_handle(void);
void HOST_CALL Y3D_release_3D_sample_handle(SAMPLE3D* sample);
