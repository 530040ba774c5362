#pragma once

#include <cstdint>

// The slots the position service looks at: one bit per slot in
// ENGINE_STATE::slots_to_move, set while the voice's auto_update may be on,
// so that a wake with no voice to move reads one word instead of a line of
// every record. Only entries change it, under the host mutex.

// The voice's auto_update has been stored: its bit follows it.
void note_auto_update(int32_t slot, int32_t enable);

// The lowest slot at or after from whose auto_update may be on, or
// MAX_SLOTS. Read anew at every call, as the flags themselves would be.
int next_slot_to_move(int from);
