/*
 * Stands in for the host in the stress test: it implements the host calls the provider makes, with
 * real locks and a real timer thread, so that races can show. Misuse such as a double lock or a
 * stale timer handle is counted in host_faults and the call returns, so a run can go on and report
 * it at the end. Which locks a thread holds is kept in thread-local variables beside each lock.
 * Timers live in a fixed table that run_timers polls without a lock, relying on atomics and on the
 * order in which they are written. The test registers nothing itself: it finds the provider's
 * functions through lookup, in the tables the provider registered.
 */
#include "tests/stress/stress_host.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/system.h"
#include "tests/fakes/fake_directsound.h"

namespace stress {

namespace {

// Not recursive: a thread that already holds it must not lock it again, which is why
// holds_host_mutex is kept for each thread.
std::mutex host_mutex;
thread_local bool holds_host_mutex = false;

// The length of the pause is shared, but only threads that set pause_unlocks take it.
std::atomic<uint32_t> unlock_pause_us{0};
thread_local bool pause_unlocks = false;

// One text per thread, so that a failure on one thread does not overwrite what another is about to
// read.
thread_local char error_text[128] = "";

// Recursive, so one thread may nest its locks; lock_depth counts that thread's own nesting and
// lets the fake DirectSound ask whether the caller holds it.
std::recursive_mutex global_lock;
thread_local int lock_depth = 0;

// Static storage starts them all at 0. Numbers from 64 up are ignored when set and read as 0.
std::atomic<int32_t> preferences[64];

// Guards both maps. They have the same keys, and names[t][i] is the name of row i of tables[t];
// whatever changes one must change the other under the same guard.
std::mutex tables_mutex;
std::map<std::string, std::vector<INTERFACE_ENTRY>> tables;
std::map<std::string, std::vector<std::string>> names;

// One slot of the timer table. A handle is the slot's index plus 1, and a released slot is not
// used again, so a stale handle can still be recognised.
struct Timer {
    std::atomic<TIMER_CALLBACK> callback{nullptr};
    std::atomic<uint32_t> period_us{0};
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
    std::atomic<bool> running{false}; // its callback is in progress
    // Timer thread only.
    std::chrono::steady_clock::time_point next_due{};
    // What the timer thread saw on its last pass; it tells a fresh start from a timer that goes on
    // running.
    bool was_started = false;
};
constexpr uint32_t MAX_TIMERS = 4096; // every activation registers two
// A fixed array, so slots never move while the timer thread reads them and timer_at's pointers
// stay valid.
Timer timers[MAX_TIMERS];
std::atomic<uint32_t> timer_count{0};

std::atomic<bool> timers_without_mutex{false};
std::atomic<bool> timer_thread_stop{false};
std::thread timer_thread;
thread_local bool is_timer_thread = false;
std::atomic<uint64_t> ticks{0};
// Points at string literals only, so another thread can read it at any moment, for instance to
// tell where a hung run stands.
std::atomic<const char*> timer_thread_at{"not started"};

HostFaults host_faults;

std::atomic<IDirectSound*> lent_directsound{nullptr};
std::atomic<IDirectSoundBuffer*> lent_primary{nullptr};

const auto clock_start = std::chrono::steady_clock::now();
// A clock a little before the wrap, so that the run crosses it.
constexpr uint32_t clock_base = 0xFFFFFFFFu - 1500u;

// Null, and a fault counted, for a handle never given out or already released.
Timer* timer_at(uint32_t handle) {
    // The zero test has to come first, since handle - 1 is the index.
    if (handle == 0 || handle > timer_count.load() || timers[handle - 1].released.load()) {
        host_faults.timer_errors.fetch_add(1);
        return nullptr;
    }
    return &timers[handle - 1];
}

// Polls the table about once a millisecond until told to stop. A timer is called at most once per
// pass, so periods below a millisecond run slower than asked.
void run_timers() {
    is_timer_thread = true;
    while (!timer_thread_stop.load()) {
        const auto now = std::chrono::steady_clock::now();
        // Timers registered during a pass wait for the next one.
        const uint32_t count = timer_count.load();
        for (uint32_t i = 0; i < count; ++i) {
            Timer& t = timers[i];
            if (!t.started.load() || t.released.load()) {
                t.was_started = false;
                continue;
            }
            const auto period = std::chrono::microseconds(t.period_us.load());
            // A started timer first waits a whole period, counted from the pass that noticed the
            // start.
            if (!t.was_started) {
                t.was_started = true;
                t.next_due = now + period;
                continue;
            }
            if (now < t.next_due) {
                continue;
            }
            // Steps from the due time and not from now, so lateness does not add up: with a period
            // of 15 ms, due at 100 and called at 103, the next is due at 115. Called at 140, 115
            // is already past, and it becomes 155.
            t.next_due += period;
            if (t.next_due < now) {
                t.next_due = now + period; // fell behind: no burst of catch-up calls
            }
            // As the host does: callbacks run under its mutex (unless told
            // otherwise), and a timer stopped meanwhile is not called. The
            // callback is marked running before the release is looked at,
            // and the release marks it released before it looks at running
            // (both in one order for all threads), so that no callback
            // begins after a release has returned.
            const bool with_mutex = !timers_without_mutex.load();
            // Read once, so that a switch during the callback cannot leave the mutex locked or
            // unlock it without a lock.
            if (with_mutex) {
                timer_thread_at.store("waiting for the host mutex");
                lock_host_mutex();
            }
            t.running.store(true);
            // Looked at again because the wait for the mutex may have been long, and its holder
            // may have stopped or released this timer.
            if (t.started.load() && !t.released.load()) {
                timer_thread_at.store("in a callback");
                t.callback.load()(0);
                ticks.fetch_add(1);
            }
            t.running.store(false);
            if (with_mutex) {
                unlock_host_mutex();
            }
            timer_thread_at.store("between timers");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    is_timer_thread = false;
}

} // namespace

void lock_host_mutex() {
    host_mutex.lock();
    holds_host_mutex = true;
}

void unlock_host_mutex() {
    holds_host_mutex = false;
    host_mutex.unlock();
}

void set_unlock_pause_us(uint32_t microseconds) {
    unlock_pause_us.store(microseconds);
}

void pause_after_unlocks(bool on) {
    pause_unlocks = on;
}

const char* last_error() {
    return error_text;
}

void clear_error() {
    error_text[0] = '\0';
}

void set_preference(uint32_t number, int32_t value) {
    if (number < 64) {
        preferences[number].store(value);
    }
}

// Gives 0 for an unknown table as for an unknown name, and otherwise the token of the first row
// whose name matches exactly.
uintptr_t lookup(const std::string& table, const std::string& name) {
    std::lock_guard<std::mutex> guard(tables_mutex);
    auto rows = tables.find(table);
    if (rows == tables.end()) {
        return 0;
    }
    const auto& row_names = names[table];
    for (size_t i = 0; i < rows->second.size(); ++i) {
        if (row_names[i] == name) {
            return rows->second[i].token;
        }
    }
    return 0;
}

void run_timers_without_mutex(bool on) {
    timers_without_mutex.store(on);
}

// The stop flag is cleared before the thread starts, or a second run would end at once. An earlier
// thread must have been joined: assigning over a joinable std::thread ends the program.
void start_timer_thread() {
    timer_thread_stop.store(false);
    timer_thread = std::thread(run_timers);
}

// Waits for the pass in progress, which may want the host mutex; a caller that holds it here would
// wait forever.
void stop_timer_thread() {
    timer_thread_stop.store(true);
    timer_thread.join();
}

bool on_timer_thread() {
    return is_timer_thread;
}

uint64_t timer_ticks() {
    return ticks.load();
}

uint32_t timers_running() {
    uint32_t running = 0;
    const uint32_t count = timer_count.load();
    for (uint32_t i = 0; i < count; ++i) {
        running += timers[i].started.load() && !timers[i].released.load() ? 1 : 0;
    }
    return running;
}

const char* timer_thread_state() {
    return timer_thread_at.load();
}

HostFaults& faults() {
    return host_faults;
}

} // namespace stress

// What the fake DirectSound asks of its host. This one keeps no timeline.
bool fake::host_lock_held() {
    return stress::lock_depth > 0;
}

bool fake::host_lock_missing() {
    // Asks about the calling thread alone: a lock held by another thread does not count.
    return stress::preferences[PREF_LOCK_DIRECTSOUND].load() != 0 && stress::lock_depth == 0;
}

void fake::note(const std::string&) {}

// The pointers are only kept to be handed out again; no reference is added here.
void fake::lend_directsound(IDirectSound* ds, IDirectSoundBuffer* primary) {
    stress::lent_directsound.store(ds);
    stress::lent_primary.store(primary);
}

using namespace stress;

extern "C" {

uint32_t HOST_CALL NEX_provider_library_handle(void) {
    return 0x5150;
}

int32_t HOST_CALL NEX_register_interface(uint32_t, const char* name, int32_t count,
                                         const INTERFACE_ENTRY* table) {
    std::lock_guard<std::mutex> guard(tables_mutex);
    // Rows and names are copied, so lookup does not depend on the caller's table. Registering a
    // name again replaces its earlier rows.
    std::vector<INTERFACE_ENTRY> rows(table, table + count);
    std::vector<std::string> row_names;
    for (const auto& row : rows) {
        row_names.emplace_back(reinterpret_cast<const char*>(row.name));
    }
    tables[name] = rows;
    names[name] = row_names;
    return 1;
}

int32_t HOST_CALL NEX_unregister_interface(uint32_t, const char*, int32_t, const INTERFACE_ENTRY*) {
    std::lock_guard<std::mutex> guard(tables_mutex);
    // Empties every table, whichever one is named, so lookup finds nothing afterwards.
    tables.clear();
    names.clear();
    return 1;
}

int32_t HOST_CALL ZOR_get_preference(uint32_t number) {
    return number < 64 ? preferences[number].load() : 0;
}

int32_t HOST_CALL ZOR_set_preference(uint32_t number, int32_t value) {
    // exchange returns the previous value in the same step, so no other thread's change can slip
    // in between.
    return number < 64 ? preferences[number].exchange(value) : 0;
}

void HOST_CALL ZOR_digital_handle_release(void*) {}

void HOST_CALL ZOR_digital_handle_reacquire(void*) {}

void HOST_CALL ZOR_get_DirectSound_info(void*, IDirectSound** ds, IDirectSoundBuffer** primary) {
    if (ds != nullptr) {
        *ds = lent_directsound.load();
    }
    if (primary != nullptr) {
        *primary = lent_primary.load();
    }
}

void HOST_CALL ZOR_set_error(const char* text) {
    std::strncpy(error_text, text != nullptr ? text : "", sizeof error_text - 1);
    // strncpy leaves no terminator when the text fills its limit of 127 characters, so the last
    // byte is set by hand.
    error_text[sizeof error_text - 1] = '\0';
}

void HOST_CALL ZOR_lock(void) {
    global_lock.lock();
    ++lock_depth;
}

void HOST_CALL ZOR_unlock(void) {
    // Unlocking a mutex the thread does not own is undefined, so the mistake is counted and the
    // lock left alone.
    if (lock_depth == 0) {
        host_faults.lock_errors.fetch_add(1);
        return;
    }
    --lock_depth;
    global_lock.unlock();
}

void HOST_CALL ZOR_lock_mutex(void) {
    // A second lock by the same thread would hang or worse. It is counted and not nested, so the
    // first unlock afterwards gives the mutex up.
    if (holds_host_mutex) {
        host_faults.mutex_errors.fetch_add(1);
        return;
    }
    lock_host_mutex();
}

void HOST_CALL ZOR_unlock_mutex(void) {
    if (!holds_host_mutex) {
        host_faults.mutex_errors.fetch_add(1);
        return;
    }
    unlock_host_mutex();
    // The pause comes after the mutex is free, which gives other threads time to get in just where
    // the provider has let go of it.
    if (pause_unlocks && unlock_pause_us.load() != 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(unlock_pause_us.load()));
    }
}

// The callback is stored before the count is raised, so run_timers cannot meet a slot without one.
// Registrations must come one at a time, since the count is read and written in two steps. A full
// table gives 0, which timer_at rejects.
uint32_t HOST_CALL ZOR_register_timer(TIMER_CALLBACK callback) {
    const uint32_t index = timer_count.load();
    if (index >= MAX_TIMERS) {
        return 0;
    }
    timers[index].callback.store(callback);
    timer_count.store(index + 1);
    return index + 1;
}

void HOST_CALL ZOR_set_timer_period(uint32_t timer, uint32_t microseconds) {
    if (Timer* t = timer_at(timer)) {
        t->period_us.store(microseconds);
    }
}

void HOST_CALL ZOR_set_timer_frequency(uint32_t timer, uint32_t per_second) {
    if (Timer* t = timer_at(timer)) {
        // Whole microseconds, rounded down: 60 a second gives 16666. A frequency of 0 gives a
        // period of 0, which is due on each pass.
        t->period_us.store(per_second == 0 ? 0 : 1000000u / per_second);
    }
}

void HOST_CALL ZOR_start_timer(uint32_t timer) {
    if (Timer* t = timer_at(timer)) {
        t->started.store(true);
    }
}

// Does not wait for a callback in progress; a caller that holds the host mutex knows there is none
// while the timers run under it.
void HOST_CALL ZOR_stop_timer(uint32_t timer) {
    if (Timer* t = timer_at(timer)) {
        t->started.store(false);
    }
}

// A callback may release its own timer: on the timer thread the wait below is skipped, because
// running would stay true until that same callback returned.
void HOST_CALL ZOR_release_timer_handle(uint32_t timer) {
    if (Timer* t = timer_at(timer)) {
        t->started.store(false);
        if (t->released.exchange(true)) {
            host_faults.timer_errors.fetch_add(1); // a second release raced with this one
        }
        // No callback after the release: one in progress on the timer thread
        // (only without the mutex, which the caller holds) is waited for.
        while (!is_timer_thread && t->running.load()) {
            std::this_thread::yield();
        }
    }
}

} // extern "C"

// The system services as the provider reaches them in the stress build.
namespace {

// Unsigned addition wraps: 1500 ms after the start it reads 0xFFFFFFFF, and a millisecond later 0,
// so times compared across that point must be subtracted and not ordered.
uint32_t clock_ms() {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - clock_start);
    return clock_base + static_cast<uint32_t>(elapsed.count());
}

// The stress run traces nothing: SORVANE_TRACE is never set here.
uint32_t environment_variable(const char*, char*, uint32_t) {
    return 0;
}

void debug_line(const char*) {}

// Sleeps are counted by the kind of thread, those of 0 ms included, since a sleep on the timer
// thread holds up all the timers.
void sleep_ms(uint32_t milliseconds) {
    if (is_timer_thread) {
        host_faults.sleeps_on_timer_thread.fetch_add(1);
    } else {
        host_faults.waits.fetch_add(1);
    }
    if (milliseconds == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

} // namespace

// The values are matched by position, so their order must be that of the struct's fields. Without
// extern a const at namespace scope would be local to this file, and the provider could not link
// to it.
extern const SYSTEM_SERVICES system_services = {clock_ms, sleep_ms, environment_variable,
                                                debug_line};
