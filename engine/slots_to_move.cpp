#include "engine/slots_to_move.h"

#include "engine/provider.h"

static_assert(MAX_SLOTS == 64, "one bit per slot in a 64-bit word");

void note_auto_update(int32_t slot, int32_t enable) {
    // After the flag's store: a wake that reads the bit set reads the flag
    // as it is now, and one that misses it moves the voice from the next.
    const uint64_t bit = uint64_t{1} << slot;
    if (enable != 0) {
        engine_state.slots_to_move.fetch_or(bit);
    } else {
        engine_state.slots_to_move.fetch_and(~bit);
    }
}

int next_slot_to_move(int from) {
    if (from >= MAX_SLOTS) {
        return MAX_SLOTS;
    }
    const uint64_t ahead = engine_state.slots_to_move.load() & (~uint64_t{0} << from);
    return ahead == 0 ? MAX_SLOTS : __builtin_ctzll(ahead);
}
