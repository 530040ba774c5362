#include "engine/slots_to_visit.h"

#include "engine/provider.h"
#include "engine/slot_bits.h"

void visit_every_slot() {
    engine_state.slots_to_visit.store(~uint64_t{0});
}

void visit_slot(const VOICE& voice) {
    // Read-modify-write after the status store: if the service clears the
    // bit before this, its check after the clear sees the voice playing (see
    // stop_visiting); if after, the bit stays.
    engine_state.slots_to_visit.fetch_or(slot_bit(voice.slot));
}

int next_slot_to_visit(int from) {
    return lowest_slot_from(engine_state.slots_to_visit.load(), from);
}

bool stop_visiting(const VOICE& voice) {
    engine_state.slots_to_visit.fetch_and(~slot_bit(voice.slot));
    if (slot_is_idle(voice.sample)) {
        return true;
    }
    visit_slot(voice);
    return false;
}
