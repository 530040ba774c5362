#include "engine/slots_to_visit.h"

#include "engine/provider.h"

static_assert(MAX_SLOTS == 64, "one bit per slot in a 64-bit word");

namespace {

uint64_t bit_of(const VOICE& voice) {
    return uint64_t{1} << voice.slot;
}

} // namespace

void visit_every_slot() {
    engine_state.slots_to_visit.store(~uint64_t{0});
}

void visit_slot(const VOICE& voice) {
    // Read-modify-write after the status store: if the service clears the
    // bit before this, its check after the clear sees the voice playing (see
    // stop_visiting); if after, the bit stays.
    engine_state.slots_to_visit.fetch_or(bit_of(voice));
}

int next_slot_to_visit(int from) {
    if (from >= MAX_SLOTS) {
        return MAX_SLOTS;
    }
    const uint64_t ahead = engine_state.slots_to_visit.load() & (~uint64_t{0} << from);
    return ahead == 0 ? MAX_SLOTS : __builtin_ctzll(ahead);
}

bool stop_visiting(const VOICE& voice) {
    engine_state.slots_to_visit.fetch_and(~bit_of(voice));
    if (slot_is_idle(voice.sample)) {
        return true;
    }
    visit_slot(voice);
    return false;
}
