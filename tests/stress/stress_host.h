#pragma once

// A host for the stress test that is safe across threads: a real mutex under
// which entries are called, a recursive global lock for ds_lock, timers run
// by one timer thread at their real rates, under the host mutex or without
// it, and a clock that starts just before the 32-bit wrap.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host_library.h"

namespace stress {

// Entries are called with this held; ZOR_unlock_mutex and ZOR_lock_mutex
// give it up and take it back.
void lock_host_mutex();
void unlock_host_mutex();

// While on, the calling thread's ZOR_unlock_mutex waits this long after
// giving the mutex up, so that other threads surely get in (0: no wait).
void set_unlock_pause_us(uint32_t microseconds);
void pause_after_unlocks(bool on);

// The text of the calling thread's last ZOR_set_error; clear_error empties it.
const char* last_error();
void clear_error();

void set_preference(uint32_t number, int32_t value);

// The registered tables, copied as the broker copies them.
uintptr_t lookup(const std::string& table, const std::string& name);

// Off: the timer thread calls each callback under the host mutex, as the
// host library does. On: without it, as the host contract allows, so that
// the services run beside the entries of every host thread; a timer's
// release then waits for a callback of it in progress. Set before the timer
// thread starts.
void run_timers_without_mutex(bool on);

void start_timer_thread();
void stop_timer_thread();
bool on_timer_thread();
uint64_t timer_ticks();
// For the watchdog's report: timers started and not released, and where the
// timer thread is.
uint32_t timers_running();
const char* timer_thread_state();

// Problems seen inside the host functions.
struct HostFaults {
    std::atomic<long> sleeps_on_timer_thread{0};
    std::atomic<long> mutex_errors{0}; // unlock by a thread that does not hold it, or twice
    std::atomic<long> lock_errors{0};  // ZOR_unlock without ZOR_lock on that thread
    std::atomic<long> waits{0};        // Sleep calls on the host threads: entries that waited
    std::atomic<long> timer_errors{0}; // calls on a timer handle never given out or released
};
HostFaults& faults();

} // namespace stress
