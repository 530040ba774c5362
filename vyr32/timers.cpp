#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "vyr32/game_state.h"
#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

// Every timer runs on one thread of the host, and a callback runs under the
// host mutex. A due callback that finds the mutex taken tries again and
// again, and gives up as soon as its timer is stopped or released meanwhile:
// a provider that stops its timer while holding the mutex must not wait for a
// callback that in turn waits for that mutex. Stop and release wait for a
// callback already running, unless it runs on the calling thread or has given
// the mutex to the calling thread (the wait could never end then), so that no
// callback runs after they return.

namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    uint32_t handle;
    TIMER_CALLBACK callback;
    Clock::duration period; // zero: not set, the timer does not fire
    Clock::time_point due;
    bool running;
    uint32_t calls;
};

std::mutex table_lock;
std::condition_variable table_changed; // wakes the timer thread
std::condition_variable callback_done;
std::vector<Timer> timers;
uint32_t next_handle = 1;
uint32_t running_callback; // handle of the callback in progress, 0 if none
// Never destroyed: a program that ends without vyr32_shutdown must not run
// the destructor of a thread that still runs.
std::thread* timer_thread;
std::atomic<uint32_t> timer_thread_id{0};
bool stopping;

// Off unless a benchmark asks: then each callback is timed, and the totals
// change under the table lock with the rest of the callback's bookkeeping.
std::atomic<bool> timing{false};
uint32_t timed_callbacks;
int64_t timed_ticks;

Timer* find(uint32_t handle) {
    for (Timer& timer : timers) {
        if (timer.handle == handle) {
            return &timer;
        }
    }
    return nullptr;
}

bool can_fire(const Timer* timer) {
    return timer != nullptr && timer->running && timer->period > Clock::duration::zero();
}

bool live(uint32_t handle) {
    std::lock_guard<std::mutex> hold(table_lock);
    return can_fire(find(handle));
}

// With the table lock held: waits until the timer's callback has returned,
// unless that wait could never end.
void wait_for_callback(std::unique_lock<std::mutex>& hold, uint32_t handle) {
    callback_done.wait(hold, [handle] {
        return running_callback != handle || platform::thread_id() == timer_thread_id ||
               owned_lock_held(host_mutex);
    });
}

struct CallbackState {
    bool asked = false;
    VYR32_FP_STATE fp{};
    uint32_t misalign = 0;
};
CallbackState callback_state;

void read_callback_state() {
    const char* text = std::getenv("VYR32_TIMER_FP_STATE");
    if (text == nullptr || *text == 0) {
        return;
    }
    char* end = nullptr;
    unsigned long x87 = std::strtoul(text, &end, 0);
    unsigned long mxcsr = *end == ',' ? std::strtoul(end + 1, &end, 0) : 0x1F80;
    unsigned long misalign = *end == ',' ? std::strtoul(end + 1, &end, 0) : 0;
    callback_state.asked = true;
    callback_state.fp = {static_cast<uint16_t>(x87), static_cast<uint32_t>(mxcsr)};
    callback_state.misalign = static_cast<uint32_t>(misalign);
    vyr32_set_fp_state(&callback_state.fp);
    // What the thread holds now is what each callback must leave behind.
    vyr32_fp_state(&callback_state.fp);
}

void call_back(TIMER_CALLBACK callback, uint32_t handle) {
    if (!callback_state.asked) {
        callback(handle);
        return;
    }
    uint32_t esp = 0;
    vyr32_call_misaligned(reinterpret_cast<const void*>(callback), &handle, 1,
                          callback_state.misalign, nullptr, &esp);
    VYR32_FP_STATE after{};
    vyr32_fp_state(&after);
    const VYR32_FP_STATE& set = callback_state.fp;
    if (after.x87_control != set.x87_control ||
        (after.mxcsr & ~VYR32_MXCSR_FLAGS) != (set.mxcsr & ~VYR32_MXCSR_FLAGS)) {
        report_fault("timer %u's callback left x87 control 0x%04X and MXCSR 0x%08X; it was "
                     "called with 0x%04X and 0x%08X",
                     static_cast<unsigned>(handle), after.x87_control,
                     static_cast<unsigned>(after.mxcsr), set.x87_control,
                     static_cast<unsigned>(set.mxcsr));
        vyr32_set_fp_state(&set);
    }
    if ((esp & 15) != (callback_state.misalign & 15)) {
        report_fault("timer %u's callback was called with ESP 0x%08X, not misaligned by %u",
                     static_cast<unsigned>(handle), static_cast<unsigned>(esp),
                     static_cast<unsigned>(callback_state.misalign));
    }
}

void run(uint32_t handle) {
    while (!owned_lock_try_enter(host_mutex)) {
        if (!live(handle)) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    TIMER_CALLBACK callback = nullptr;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        Timer* timer = find(handle);
        if (can_fire(timer)) {
            callback = timer->callback;
            ++timer->calls;
            running_callback = handle;
            // Keep the beat; after a long stall start a new one rather than catch up.
            timer->due += timer->period;
            Clock::time_point now = Clock::now();
            if (timer->due <= now) {
                timer->due = now + timer->period;
            }
        }
    }
    const bool timed = callback != nullptr && timing.load(std::memory_order_relaxed);
    const int64_t started = timed ? platform::performance_counter() : 0;
    if (callback != nullptr) {
        call_back(callback, handle);
    }
    const int64_t ended = timed ? platform::performance_counter() : 0;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        running_callback = 0;
        if (timed) {
            ++timed_callbacks;
            timed_ticks += ended - started;
        }
    }
    callback_done.notify_all();
    owned_lock_leave(host_mutex);
}

void thread_main() {
    timer_thread_id = platform::thread_id();
    read_callback_state();
    platform::raise_thread_priority();
    std::unique_lock<std::mutex> hold(table_lock);
    while (!stopping) {
        const Timer* next = nullptr;
        for (const Timer& timer : timers) {
            if (can_fire(&timer) && (next == nullptr || timer.due < next->due)) {
                next = &timer;
            }
        }
        if (next == nullptr) {
            table_changed.wait(hold);
        } else if (next->due > Clock::now()) {
            table_changed.wait_until(hold, next->due);
        } else {
            uint32_t handle = next->handle;
            hold.unlock();
            run(handle);
            hold.lock();
        }
    }
}

void changed() {
    table_changed.notify_all();
}

// Stops a timer and waits for a callback of it that is running; a release
// then forgets the timer.
void halt(uint32_t handle, bool forget, const char* what) {
    bool known;
    {
        std::unique_lock<std::mutex> hold(table_lock);
        Timer* timer = find(handle);
        known = timer != nullptr;
        if (known) {
            timer->running = false;
            wait_for_callback(hold, handle);
            // The wait lets go of the table, which may have moved meanwhile.
            timer = forget ? find(handle) : nullptr;
            if (timer != nullptr) {
                timers.erase(timers.begin() + (timer - timers.data()));
            }
        }
    }
    if (!known) {
        report_fault("%s of unknown timer %u", what, static_cast<unsigned>(handle));
    }
    changed();
}

void set_period(uint32_t handle, uint32_t microseconds) {
    bool known;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        Timer* timer = find(handle);
        known = timer != nullptr;
        if (known) {
            timer->period = std::chrono::microseconds(microseconds);
            timer->due = Clock::now() + timer->period;
        }
    }
    if (!known) {
        report_fault("period of unknown timer %u", static_cast<unsigned>(handle));
    }
    changed();
}

} // namespace

uint32_t timers_calling_into(uintptr_t base, uint32_t size) {
    std::lock_guard<std::mutex> hold(table_lock);
    uint32_t count = 0;
    for (const Timer& timer : timers) {
        if (reinterpret_cast<uintptr_t>(timer.callback) - base < size) {
            ++count;
        }
    }
    return count;
}

void timers_release_into(uintptr_t base, uint32_t size) {
    std::vector<uint32_t> handles;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        for (const Timer& timer : timers) {
            if (reinterpret_cast<uintptr_t>(timer.callback) - base < size) {
                handles.push_back(timer.handle);
            }
        }
    }
    for (uint32_t handle : handles) {
        halt(handle, true, "release");
    }
}

void timers_shutdown() {
    std::thread* ending;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        if (!timers.empty()) {
            report_fault("%u timers still registered at shutdown",
                         static_cast<unsigned>(timers.size()));
            timers.clear();
        }
        stopping = true;
        ending = timer_thread;
        timer_thread = nullptr;
    }
    changed();
    if (ending != nullptr) {
        ending->join();
        delete ending;
    }
    std::lock_guard<std::mutex> hold(table_lock);
    stopping = false;
    timer_thread_id = 0;
}

extern "C" {

VYR32_API uint32_t HOST_CALL ZOR_register_timer(TIMER_CALLBACK callback) {
    VYR32_UNDER_MUTEX("ZOR_register_timer");
    std::lock_guard<std::mutex> hold(table_lock);
    if (timer_thread == nullptr) {
        timer_thread = new std::thread(thread_main);
    }
    uint32_t handle = next_handle++;
    timers.push_back({handle, callback, Clock::duration::zero(), Clock::time_point{}, false, 0});
    return handle;
}

VYR32_API void HOST_CALL ZOR_set_timer_period(uint32_t handle, uint32_t microseconds) {
    VYR32_UNDER_MUTEX("ZOR_set_timer_period");
    set_period(handle, microseconds);
}

VYR32_API void HOST_CALL ZOR_set_timer_frequency(uint32_t handle, uint32_t per_second) {
    VYR32_UNDER_MUTEX("ZOR_set_timer_frequency");
    set_period(handle, per_second == 0 ? 0 : 1000000 / per_second);
}

VYR32_API void HOST_CALL ZOR_start_timer(uint32_t handle) {
    VYR32_UNDER_MUTEX("ZOR_start_timer");
    bool known;
    {
        std::lock_guard<std::mutex> hold(table_lock);
        Timer* timer = find(handle);
        known = timer != nullptr;
        if (known && !timer->running) {
            timer->running = true;
            timer->due = Clock::now() + timer->period;
        }
    }
    if (!known) {
        report_fault("start of unknown timer %u", static_cast<unsigned>(handle));
    }
    changed();
}

VYR32_API void HOST_CALL ZOR_stop_timer(uint32_t handle) {
    VYR32_UNDER_MUTEX("ZOR_stop_timer");
    halt(handle, false, "stop");
}

VYR32_API void HOST_CALL ZOR_release_timer_handle(uint32_t handle) {
    VYR32_UNDER_MUTEX("ZOR_release_timer_handle");
    halt(handle, true, "release");
}

VYR32_API uint32_t vyr32_timer_calls(uint32_t handle) {
    std::lock_guard<std::mutex> hold(table_lock);
    const Timer* timer = find(handle);
    return timer != nullptr ? timer->calls : 0;
}

VYR32_API uint32_t vyr32_timer_thread_id(void) {
    return timer_thread_id;
}

VYR32_API void vyr32_time_timers(int32_t on) {
    std::lock_guard<std::mutex> hold(table_lock);
    if (on != 0 && !timing) {
        timed_callbacks = 0;
        timed_ticks = 0;
    }
    timing = on != 0;
}

VYR32_API void vyr32_timer_totals(VYR32_TIMER_TOTALS* out) {
    if (out == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(table_lock);
        out->callbacks = timed_callbacks;
        out->inside_ticks = timed_ticks;
    }
    out->ticks_per_second = platform::performance_frequency();
    const uint32_t thread = timer_thread_id;
    out->thread_cpu_100ns = thread != 0 ? platform::thread_cpu_time(thread) : 0;
}
}
