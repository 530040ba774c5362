/*
 * Holds the state the harness shares and the small lookups over it, between slot numbers, voice
 * records and clock times.
 */
#include "tests/fuzz/model/iteration.h"
#include "tests/fakes/fake_host.h"

namespace fuzz {

Iteration* it = nullptr;
EntryTable e;

Voice& voice(int index) {
    return it->voices[index];
}

uint32_t now() {
    return fake::host().now_ms;
}

int32_t since(uint32_t then) {
    return static_cast<int32_t>(now() - then);
}

SAMPLE3D* slot(uint32_t index) {
    return &slot_table[index % MAX_SLOTS];
}

int slot_of(const void* handle) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(&slot_table[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(handle);
    // The test against first comes before the subtractions, which are unsigned and would wrap for
    // a lower address.
    if (at < first || (at - first) % sizeof(SAMPLE3D) != 0 ||
        (at - first) / sizeof(SAMPLE3D) >= MAX_SLOTS) {
        return -1;
    }
    return static_cast<int>((at - first) / sizeof(SAMPLE3D));
}

} // namespace fuzz
