#include "engine/slots_to_move.h"

#include "engine/provider.h"
#include "engine/slot_bits.h"

void note_auto_update(int32_t slot, int32_t enable) {
    // After the flag's store: a wake that reads the bit set reads the flag
    // as it is now, and one that misses it moves the voice from the next.
    const uint64_t bit = slot_bit(slot);
    if (enable != 0) {
        engine_state.slots_to_move.fetch_or(bit);
    } else {
        engine_state.slots_to_move.fetch_and(~bit);
    }
}

int next_slot_to_move(int from) {
    return lowest_slot_from(engine_state.slots_to_move.load(), from);
}
