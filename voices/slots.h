#pragma once

#include <cstdint>

#include "host/call.h"
#include "voices/sample.h"

extern SAMPLE3D slot_table[MAX_SLOTS];

// Interlocked changes of a voice's busy counter; each answers the new value.
int32_t busy_increment(SAMPLE3D* sample);
int32_t busy_decrement(SAMPLE3D* sample);

// A free voice, or a null handle, which every voice entry treats alike.
bool voice_is_free(const SAMPLE3D* sample);
// Data is bound: a length and a data pointer.
bool voice_has_data(const SAMPLE3D* sample);

// Resets a record to its allocation defaults (buffers, 3D values and the end
// callback stay).
void init_sample(SAMPLE3D* sample);

// Takes the voice's busy counter for an entry, giving up the host mutex while
// it waits; on return the caller holds the voice and the host mutex again.
void slot_acquire(SAMPLE3D* sample);
void slot_release(SAMPLE3D* sample);

// Takes the voice, marks it done, resets its buffer and gives it back.
void halt_sample(SAMPLE3D* sample);

SAMPLE3D* HOST_CALL Y3D_allocate_3D_sample_handle(void);
void HOST_CALL Y3D_release_3D_sample_handle(SAMPLE3D* sample);
