#pragma once

// A stand-in for the host library in unit tests: every host function the
// provider calls, plus the system services' table (host/system.h), backed by
// state a test sets and reads. Single-threaded; the test drives timers and the clock by hand.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/host_library.h"

namespace fake {

struct Timer {
    TIMER_CALLBACK callback = nullptr;
    uint32_t period_us = 0;
    uint32_t frequency = 0;
    bool started = false;
    bool released = false;
};

struct Host {
    uint32_t provider_handle = 0x5150;
    std::map<std::string, std::vector<INTERFACE_ENTRY>> interfaces;
    std::map<std::string, std::vector<std::string>> entry_names; // copied like the rows
    int unregister_calls = 0;

    int32_t preferences[64] = {};

    int lock_depth = 0;     // ZOR_lock nesting
    int lock_calls = 0;     // ZOR_lock calls in all
    int lock_errors = 0;    // ZOR_unlock without ZOR_lock
    bool mutex_held = true; // entries are called with the host mutex held
    int mutex_errors = 0;   // unlock when free, lock when held
    int mutex_releases = 0; // ZOR_unlock_mutex calls

    // What ZOR_get_DirectSound_info hands out.
    IDirectSound* direct_sound = nullptr;
    IDirectSoundBuffer* primary_buffer = nullptr;

    std::vector<Timer> timers; // handle i + 1
    uint32_t now_ms = 1000;
    int sleep_calls = 0;
    // Runs inside every system_sleep, to let a test act as the other thread.
    std::function<void()> on_sleep;

    std::string last_error;
    int error_calls = 0;

    // SORVANE_TRACE as the provider reads it (null: not set), and the lines
    // it wrote through OutputDebugStringA, each without its line end.
    const char* trace_switch = nullptr;
    std::vector<std::string> debug_lines;
    int trace_overruns = 0; // lines the trace's guard replaced: the provider wrote past one

    // Host calls other than locks and preferences reads, in order:
    // "release", "set_preference(38,0)", "reacquire", "register_timer",
    // "period(1,100000)", "frequency(2,20)", "start(1)", "stop(1)",
    // "release_timer(1)", "get_DirectSound_info".
    std::vector<std::string> log;

    // Everything above in one order, with "lock", "unlock", "unlock_mutex",
    // "lock_mutex", "set_error(text)", and each DirectSound call and Release
    // as "buf1.Stop()" or "listener.Release()".
    std::vector<std::string> timeline;
    // Off in the benchmarks, where writing the text would cost more than the
    // provider code being measured.
    bool keep_timeline = true;
};

Host& host();

// Back to a fresh host: no interfaces, all preferences 0 but for volume 127,
// no DirectSound, clock at 1000 ms.
void reset_host();

// Looks an entry up in the tables the broker received and returns its
// function, or null when the interface or the name is missing.
uintptr_t lookup(const std::string& interface_name, const std::string& entry_name);

template <typename Fn> Fn entry(const std::string& interface_name, const std::string& entry_name) {
    return reinterpret_cast<Fn>(lookup(interface_name, entry_name));
}

// Adds an event to the timeline only, while keep_timeline is set.
void note(const std::string& event);
void note(const char* event); // makes no text while the timeline is off

// Calls a registered timer's callback as the host's timer thread would.
void fire_timer(uint32_t handle);

} // namespace fake
