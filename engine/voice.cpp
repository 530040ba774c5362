#include "engine/voice.h"

int slot_index(const SAMPLE3D* handle) {
    // Compared as addresses: a handle the host made up is no pointer into the
    // table, so no pointer arithmetic on it.
    const uintptr_t first = reinterpret_cast<uintptr_t>(&slot_table[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(handle);
    if (at < first) {
        return -1;
    }
    const uintptr_t index = (at - first) / sizeof(SAMPLE3D);
    if (index >= MAX_SLOTS || (at - first) % sizeof(SAMPLE3D) != 0) {
        return -1;
    }
    return static_cast<int>(index);
}
