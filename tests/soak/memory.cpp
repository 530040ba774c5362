/*
 * Asks Windows how much memory this process has committed and returns it, or 0 on failure.
 */
#include "tests/soak/memory.h"

#include <windows.h>

#include <psapi.h>

uint64_t soak_private_bytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) == 0) {
        return 0;
    }
    return counters.PagefileUsage;
}
