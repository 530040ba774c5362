#pragma once

#include <cstdint>

#include "host/call.h"

// The two operating-system services the provider uses directly: the
// multimedia millisecond clock and yielding the time slice. On Windows they
// come from winmm and kernel32; elsewhere whoever links the provider
// supplies them.
extern "C" {
uint32_t HOST_CALL timeGetTime(void);
void HOST_CALL Sleep(uint32_t milliseconds);
}
