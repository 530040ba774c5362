#pragma once

// The stand-in host library: the application side of vyr32/application.h
// (the part that ships) and what only the project's tests and tools use: the
// output's state, misuse counts, timer figures and a held mutex. The provider
// side (the broker, preferences, locks, timers, error text and the
// DirectSound output) is what the provider declares in host/host_library.h;
// vyr32.dll exports it under the same bare names (vyr32/internal.h).

#include <cstdint>

#include "sorvane/provider.h"
#include "vyr32/application.h"

// Preference defaults of a fresh host.
constexpr int32_t VYR32_DEFAULT_VOLUME = SORVANE_VOLUME_MAX; // preference 2
constexpr int32_t VYR32_DEFAULT_LOCK_DS = 1;    // preference 18: DirectSound under the global lock
constexpr int32_t VYR32_DEFAULT_DS_READY = 1;   // preference 37: primary buffer with 3D control
constexpr int32_t VYR32_DEFAULT_WAVEOUT = 0;    // preference 38: play through DirectSound
constexpr uint32_t VYR32_PREFERENCE_COUNT = 64; // numbers 0 to 63 are kept

// What the output is doing.
constexpr int32_t VYR32_OUTPUT_CLOSED = 0;
constexpr int32_t VYR32_OUTPUT_DIRECTSOUND = 1;
constexpr int32_t VYR32_OUTPUT_SILENT = 2; // preference 38: plays through nothing

// The primary buffer's format.
constexpr uint32_t VYR32_OUTPUT_RATE = 44100;
constexpr uint16_t VYR32_OUTPUT_BITS = 16;
constexpr uint16_t VYR32_OUTPUT_CHANNELS = 2;

extern "C" {

VYR32_API int32_t vyr32_output_state(void);

// Misuse the host has seen: a lock or mutex given back by a thread that did
// not hold it, an unknown timer handle, a broker call with a bad handle, a
// library that left interfaces registered at unload. Answers the count and
// copies the latest description.
VYR32_API uint32_t vyr32_faults(char* out, uint32_t size);

// Calls that timers have made so far, and the thread they run on (0 before
// the first timer is registered).
VYR32_API uint32_t vyr32_timer_calls(uint32_t timer);
VYR32_API uint32_t vyr32_timer_thread_id(void);

// Timing of the timer callbacks, for benchmarks; off until asked for.
// Turning it on starts the totals from zero; turning it off keeps them.
struct VYR32_TIMER_TOTALS {
    uint32_t callbacks;       // callbacks run while timing was on
    int64_t inside_ticks;     // performance-counter ticks spent inside them
    int64_t ticks_per_second; // the performance counter's frequency
    int64_t thread_cpu_100ns; // the timer thread's CPU time since it started, user plus kernel
};
VYR32_API void vyr32_time_timers(int32_t on);
VYR32_API void vyr32_timer_totals(VYR32_TIMER_TOTALS* out);

// Whether the calling thread holds the host mutex or the global lock.
VYR32_API int32_t vyr32_holds_mutex(void);
VYR32_API int32_t vyr32_holds_lock(void);

// A game loading a level: takes the host mutex on the calling thread, sleeps
// for the given time and gives it back. Timer callbacks due meanwhile wait.
VYR32_API void vyr32_hold_mutex(uint32_t milliseconds);
}
