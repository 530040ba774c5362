#pragma once

#include <cstdint>

#include "host/call.h"

// The operating-system services the provider uses directly: the multimedia
// millisecond clock and yielding the time slice, and for its trace reading
// one environment variable and writing a line to the debugger. On Windows
// they come from winmm and kernel32; elsewhere whoever links the provider
// supplies them.
extern "C" {
uint32_t HOST_CALL timeGetTime(void);
void HOST_CALL Sleep(uint32_t milliseconds);
uint32_t HOST_CALL GetEnvironmentVariableA(const char* name, char* value, uint32_t size);
void HOST_CALL OutputDebugStringA(const char* text);
}
