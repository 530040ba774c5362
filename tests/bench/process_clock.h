/*
 * Declares the system calls by hand and turns their readings into milliseconds; each reading is a
 * running total, so a span is the difference of two.
 */
#pragma once

// The process's CPU time and a wall clock, from the system, for the
// whole-path benchmark's two programs.

#include <cstdint>

#include "host/call.h"

struct FILETIME_VALUE {
    uint32_t low;
    uint32_t high;
};

extern "C" {
void* HOST_CALL GetCurrentProcess(void);
int32_t HOST_CALL GetProcessTimes(void* process, FILETIME_VALUE* creation, FILETIME_VALUE* exit,
                                  FILETIME_VALUE* kernel, FILETIME_VALUE* user);
int32_t HOST_CALL QueryPerformanceCounter(int64_t* count);
int32_t HOST_CALL QueryPerformanceFrequency(int64_t* frequency);
}

struct CpuTimes {
    double user_ms;
    double kernel_ms;
};

// FILETIME counts units of 100 ns, 10,000 to the millisecond: low 25000 gives 2.5. high is widened
// first because shifting 32 bits by 32 is undefined.
inline double filetime_ms(const FILETIME_VALUE& t) {
    return static_cast<double>((static_cast<uint64_t>(t.high) << 32) | t.low) / 10000.0;
}

inline CpuTimes cpu_now() {
    FILETIME_VALUE creation{}, exit{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user);
    return {filetime_ms(user), filetime_ms(kernel)};
}

inline double wall_ms() {
    int64_t count = 0, frequency = 1;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count) * 1000.0 / static_cast<double>(frequency);
}
