#pragma once

#include <cstdint>

#include "engine/records.h"

// Words of one bit per slot, slot i at bit i, as the services walk them.
static_assert(MAX_SLOTS == 64, "one bit per slot in a 64-bit word");

inline uint64_t slot_bit(int32_t slot) {
    return uint64_t{1} << slot;
}

// The lowest slot at or after from whose bit is set in word, or MAX_SLOTS.
// In two halves: a 64-bit count of trailing zeros is a library call on x86.
inline int lowest_slot_from(uint64_t word, int from) {
    if (from >= MAX_SLOTS) {
        return MAX_SLOTS;
    }
    const uint64_t ahead = word & (~uint64_t{0} << from);
    const auto low = static_cast<uint32_t>(ahead);
    const auto high = static_cast<uint32_t>(ahead >> 32);
    if (low != 0) {
        return __builtin_ctz(low);
    }
    return high != 0 ? 32 + __builtin_ctz(high) : MAX_SLOTS;
}
