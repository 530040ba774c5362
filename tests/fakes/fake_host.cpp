/*
 * Backs the host functions and the table of system services with one global record, which a test
 * fills in beforehand and reads afterwards. Registering an interface copies its table, and lookup
 * then searches the copies. Most other calls leave their text in the log and the timeline, or in
 * the timeline alone for locks, errors and debug lines. Misuse, such as an unlock without a lock,
 * is counted and not stopped. Because the record outlives a test, reset_host has to run before
 * each one.
 */
#include "tests/fakes/fake_host.h"

#include <cstring>

#include "host/system.h"
#include "host/trace.h"
#include "tests/fakes/fake_directsound.h"

namespace fake {

namespace {
Host the_host;
}

Host& host() {
    return the_host;
}

void reset_host() {
    // Assigned in place, so a reference got from host() stays valid and shows the fresh values.
    // Pointers into its timers or tables do not survive this.
    the_host = Host{};
    the_host.preferences[PREF_DEFAULT_VOLUME] = 127;
    the_host.preferences[PREF_DIRECTSOUND_READY] = 1;
}

uintptr_t lookup(const std::string& interface_name, const std::string& entry_name) {
    // find and not [], so that asking for an unknown interface does not add an empty one.
    auto rows = the_host.interfaces.find(interface_name);
    if (rows == the_host.interfaces.end()) {
        return 0;
    }
    const auto& names = the_host.entry_names[interface_name];
    for (size_t i = 0; i < rows->second.size(); ++i) {
        // Compares the copied name, since the row's own pointer may lead to text that is gone.
        // Both lists were filled from the same rows, so index i means the same entry in each.
        if (names[i] == entry_name) {
            return rows->second[i].token;
        }
    }
    return 0;
}

bool host_lock_held() {
    return the_host.lock_depth > 0;
}

bool host_lock_missing() {
    return the_host.preferences[PREF_LOCK_DIRECTSOUND] != 0 && the_host.lock_depth <= 0;
}

void lend_directsound(IDirectSound* ds, IDirectSoundBuffer* primary) {
    // Bare pointers: no reference is taken here, and none is given back by reset_host.
    the_host.direct_sound = ds;
    the_host.primary_buffer = primary;
}

void note(const std::string& event) {
    if (the_host.keep_timeline) {
        the_host.timeline.push_back(event);
    }
}

void note(const char* event) {
    if (the_host.keep_timeline) {
        the_host.timeline.emplace_back(event);
    }
}

namespace {
void log_call(const std::string& call) {
    // The log grows even while keep_timeline is off; only the second line depends on it.
    the_host.log.push_back(call);
    note(call);
}
} // namespace

void fire_timer(uint32_t handle) {
    // Handles start at 1, so handle 1 is timers[0]; 0 and numbers never given out are ignored.
    if (handle == 0 || handle > the_host.timers.size()) {
        return;
    }
    Timer& timer = the_host.timers[handle - 1];
    if (timer.started && !timer.released && timer.callback != nullptr) {
        // The timer is not touched after this call, because the callback may register another one
        // and so move the vector's elements.
        timer.callback(0);
    }
}

} // namespace fake

using fake::the_host;

extern "C" {

uint32_t HOST_CALL NEX_provider_library_handle(void) {
    return the_host.provider_handle;
}

int32_t HOST_CALL NEX_register_interface(uint32_t provider, const char* name, int32_t count,
                                         const INTERFACE_ENTRY* table) {
    if (provider != the_host.provider_handle) {
        return 0;
    }
    // The rows live only during the call, so the broker keeps copies.
    std::vector<INTERFACE_ENTRY> rows(table, table + count);
    std::vector<std::string> names;
    for (const auto& row : rows) {
        names.emplace_back(reinterpret_cast<const char*>(row.name));
    }
    // Registering a name again replaces its rows. Both maps must change together, as lookup reads
    // them with one index.
    the_host.interfaces[name] = rows;
    the_host.entry_names[name] = names;
    return 1;
}

int32_t HOST_CALL NEX_unregister_interface(uint32_t provider, const char*, int32_t,
                                           const INTERFACE_ENTRY*) {
    // Counted before the handle is checked, so a call with a wrong handle shows up here too.
    ++the_host.unregister_calls;
    if (provider == the_host.provider_handle) {
        the_host.interfaces.clear();
        the_host.entry_names.clear();
    }
    return 1;
}

int32_t HOST_CALL ZOR_get_preference(uint32_t number) {
    return number < 64 ? the_host.preferences[number] : 0;
}

int32_t HOST_CALL ZOR_set_preference(uint32_t number, int32_t value) {
    fake::log_call("set_preference(" + std::to_string(number) + "," + std::to_string(value) + ")");
    int32_t previous = 0;
    if (number < 64) {
        previous = the_host.preferences[number];
        the_host.preferences[number] = value;
    }
    // The previous value lets the caller put it back later; for a number outside the table it is 0
    // and nothing is stored.
    return previous;
}

void HOST_CALL ZOR_digital_handle_release(void*) {
    fake::log_call("release");
}

void HOST_CALL ZOR_digital_handle_reacquire(void*) {
    fake::log_call("reacquire");
}

void HOST_CALL ZOR_get_DirectSound_info(void*, IDirectSound** ds, IDirectSoundBuffer** primary) {
    fake::log_call("get_DirectSound_info");
    if (ds != nullptr) {
        *ds = the_host.direct_sound;
    }
    if (primary != nullptr) {
        *primary = the_host.primary_buffer;
    }
}

void HOST_CALL ZOR_set_error(const char* text) {
    ++the_host.error_calls;
    fake::note(std::string("set_error(") + (text != nullptr ? text : "") + ")");
    the_host.last_error = text != nullptr ? text : "";
}

void HOST_CALL ZOR_lock(void) {
    fake::note("lock");
    ++the_host.lock_depth;
    ++the_host.lock_calls;
}

void HOST_CALL ZOR_unlock(void) {
    fake::note("unlock");
    // The depth stays at 0 here and does not go negative, so one extra unlock does not upset the
    // lock and unlock pairs that follow.
    if (the_host.lock_depth == 0) {
        ++the_host.lock_errors;
        return;
    }
    --the_host.lock_depth;
}

void HOST_CALL ZOR_lock_mutex(void) {
    fake::note("lock_mutex");
    if (the_host.mutex_held) {
        ++the_host.mutex_errors;
    }
    // A flag and not a count: a second lock is noted as an error, and a single unlock still frees
    // the mutex.
    the_host.mutex_held = true;
}

void HOST_CALL ZOR_unlock_mutex(void) {
    fake::note("unlock_mutex");
    if (!the_host.mutex_held) {
        ++the_host.mutex_errors;
    }
    the_host.mutex_held = false;
    ++the_host.mutex_releases;
}

uint32_t HOST_CALL ZOR_register_timer(TIMER_CALLBACK callback) {
    fake::Timer timer;
    timer.callback = callback;
    the_host.timers.push_back(timer);
    fake::log_call("register_timer");
    // The size after push_back is the handle, so the first timer gets 1. Released timers stay in
    // the vector, which keeps later handles from shifting.
    return static_cast<uint32_t>(the_host.timers.size());
}

namespace {
fake::Timer* timer_at(uint32_t handle) {
    if (handle == 0 || handle > the_host.timers.size()) {
        return nullptr;
    }
    return &the_host.timers[handle - 1];
}
} // namespace

void HOST_CALL ZOR_set_timer_period(uint32_t timer, uint32_t microseconds) {
    fake::log_call("period(" + std::to_string(timer) + "," + std::to_string(microseconds) + ")");
    if (auto* t = timer_at(timer)) {
        t->period_us = microseconds;
    }
}

void HOST_CALL ZOR_set_timer_frequency(uint32_t timer, uint32_t per_second) {
    fake::log_call("frequency(" + std::to_string(timer) + "," + std::to_string(per_second) + ")");
    if (auto* t = timer_at(timer)) {
        t->frequency = per_second;
    }
}

void HOST_CALL ZOR_start_timer(uint32_t timer) {
    fake::log_call("start(" + std::to_string(timer) + ")");
    if (auto* t = timer_at(timer)) {
        t->started = true;
    }
}

void HOST_CALL ZOR_stop_timer(uint32_t timer) {
    fake::log_call("stop(" + std::to_string(timer) + ")");
    if (auto* t = timer_at(timer)) {
        t->started = false;
    }
}

void HOST_CALL ZOR_release_timer_handle(uint32_t timer) {
    fake::log_call("release_timer(" + std::to_string(timer) + ")");
    if (auto* t = timer_at(timer)) {
        t->released = true;
    }
}

} // extern "C"

// The system services as the provider reaches them in a test build.
namespace {

uint32_t clock_ms() {
    return the_host.now_ms;
}

void sleep_ms(uint32_t) {
    // The clock does not move by itself here; a test that needs time to pass changes now_ms in
    // on_sleep.
    ++the_host.sleep_calls;
    if (the_host.on_sleep) {
        the_host.on_sleep();
    }
}

uint32_t environment_variable(const char* name, char* value, uint32_t size) {
    const char* set = std::string(name) == "SORVANE_TRACE" ? the_host.trace_switch : nullptr;
    if (set == nullptr) {
        return 0;
    }
    const uint32_t length = static_cast<uint32_t>(std::strlen(set));
    // Answers as the Windows call does: the size needed with the terminator if the value does not
    // fit, else the length without it. A one-character value returns 2 for a size of 1, and 1 for
    // a size of 2.
    if (length + 1 > size) {
        return length + 1;
    }
    std::memcpy(value, set, length + 1);
    return length;
}

void debug_line(const char* text) {
    std::string line(text);
    // One line end is taken off before the comparison below, which is made without it.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    if (line == TRACE_OVERRUN_LINE) {
        ++the_host.trace_overruns;
    }
    the_host.debug_lines.push_back(line);
    fake::note("debug(" + line + ")");
}

} // namespace

// A const at namespace scope is private to its file unless declared extern, and the provider has
// to link to this table.
extern const SYSTEM_SERVICES system_services = {clock_ms, sleep_ms, environment_variable,
                                                debug_line};
