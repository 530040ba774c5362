#pragma once

#include <cstdint>

#include "host/call.h"

// The operating-system services the provider uses, by its own names: the
// multimedia millisecond clock and yielding the time slice, and for its trace
// reading one environment variable and writing a line to the debugger. The
// DLL imports each under the system's own name (winmm's timeGetTime,
// kernel32's Sleep, GetEnvironmentVariableA and OutputDebugStringA: see
// system_kernel32.def and system_winmm.def), so every call is the system's
// own, with nothing between. A test build links system_table.cpp instead,
// where they call through the table the test fills.
extern "C" {
uint32_t HOST_CALL system_clock_ms(void);
void HOST_CALL system_sleep(uint32_t milliseconds);
uint32_t HOST_CALL system_environment_variable(const char* name, char* value, uint32_t size);
void HOST_CALL system_debug_line(const char* text);
}

// What a test build's services call, with the same meanings: defined by the
// test program (its fake host), constant from the start.
struct SYSTEM_SERVICES {
    uint32_t (*clock_ms)();
    void (*sleep)(uint32_t milliseconds);
    uint32_t (*environment_variable)(const char* name, char* value, uint32_t size);
    void (*debug_line)(const char* text);
};
extern const SYSTEM_SERVICES system_services;
