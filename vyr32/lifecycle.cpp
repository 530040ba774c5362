#include <chrono>
#include <cstdio>
#include <thread>

#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

// The host between vyr32_startup and vyr32_shutdown, and at the program's end.

namespace {

std::atomic<HostPhase> phase{HostPhase::NEVER_STARTED};

// How long vyr32_shutdown waits for another thread to give the host mutex
// back before it refuses: a thread that keeps it longer has forgotten it.
constexpr auto MUTEX_WAIT = std::chrono::seconds(2);

bool take_mutex_within_wait() {
    const auto until = std::chrono::steady_clock::now() + MUTEX_WAIT;
    while (!owned_lock_try_enter(host_mutex)) {
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

HostPhase host_phase() {
    return phase.load();
}

namespace platform {

// The program ends; other threads are gone already, so nothing here waits
// for a lock: the host only says what it was left with.
void process_ends() {
    const uint32_t owner = host_mutex.owner.load();
    if (owner != 0 && owner != vyr32_timer_thread_id()) {
        char line[200];
        snprintf(line, sizeof line,
                 "vyr32: the program ends with the host mutex held by thread %u, taken and never "
                 "given back\n",
                 static_cast<unsigned>(owner));
        debug_line(line);
    }
}

} // namespace platform

extern "C" {

VYR32_API int32_t vyr32_startup(void) {
    const bool opened = output_open();
    if (opened) {
        phase = HostPhase::STARTED;
    } else if (phase != HostPhase::STARTED) {
        phase = HostPhase::START_FAILED;
    }
    gates_refresh();
    return opened ? 1 : 0;
}

VYR32_API void vyr32_shutdown(void) {
    const unsigned thread = static_cast<unsigned>(platform::thread_id());
    if (owned_lock_held(host_mutex)) {
        report_fault("vyr32_shutdown on thread %u, which holds the host mutex, taken %d more "
                     "times than given back: the host shuts down all the same and the thread "
                     "keeps the mutex",
                     thread, host_mutex.depth);
        owned_lock_enter(host_mutex);
    } else if (!take_mutex_within_wait()) {
        report_fault("vyr32_shutdown while thread %u holds the host mutex, taken and never given "
                     "back: refused, the host stays as it is",
                     static_cast<unsigned>(host_mutex.owner.load()));
        return;
    }
    // The mutex is held through the unloads, as for every entry call.
    unload_every_provider("vyr32_shutdown");
    timers_shutdown();
    output_close();
    phase = HostPhase::SHUT_DOWN;
    gates_refresh();
    owned_lock_leave(host_mutex);
}
}
