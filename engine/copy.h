#pragma once

#include <cstdint>

// Copies count bytes between two regions that do not overlap, exactly as
// memcpy does, in the way chosen for this processor: the refills' copy, most
// of what a tick costs.
void copy_bytes(void* to, const void* from, uint32_t count);

// Chooses the way once, before the first timer runs; until then, and where
// nothing faster is known, copy_bytes is the C runtime's memcpy.
void choose_copy();

// The processor reports fast string moves (ERMSB or FSRM).
bool string_moves_are_fast();
