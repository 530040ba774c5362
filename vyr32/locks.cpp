/*
 * Wraps a recursive mutex with an owner and a depth, and exports two such locks, host_mutex and
 * global_lock, to providers and to the application side. A thread may enter a lock repeatedly but
 * must leave it as many times. Startup and shutdown of the output sit here too.
 */
#include <chrono>
#include <thread>

#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

OwnedLock host_mutex("host mutex");
OwnedLock global_lock("global lock");

void owned_lock_enter(OwnedLock& lock) {
    lock.mutex.lock();
    lock.owner = platform::thread_id();
    ++lock.depth;
}

bool owned_lock_try_enter(OwnedLock& lock) {
    if (!lock.mutex.try_lock()) {
        return false;
    }
    lock.owner = platform::thread_id();
    ++lock.depth;
    return true;
}

// Another thread may change the owner meanwhile, but never to or from the caller's own id, so the
// answer holds for the caller.
bool owned_lock_held(const OwnedLock& lock) {
    return lock.owner == platform::thread_id();
}

void owned_lock_leave(OwnedLock& lock) {
    if (!owned_lock_held(lock)) {
        report_fault("%s given back by thread %u, which does not hold it", lock.name,
                     static_cast<unsigned>(platform::thread_id()));
        return;
    }
    // The owner is cleared before the mutex is unlocked; done afterwards, it could wipe the id of
    // the next thread to enter. After two enters, the first leave only lowers the depth to 1.
    if (--lock.depth == 0) {
        lock.owner = 0;
    }
    lock.mutex.unlock();
}

extern "C" {

VYR32_API void HOST_CALL ZOR_lock(void) {
    owned_lock_enter(global_lock);
}

VYR32_API void HOST_CALL ZOR_unlock(void) {
    owned_lock_leave(global_lock);
}

VYR32_API void HOST_CALL ZOR_lock_mutex(void) {
    owned_lock_enter(host_mutex);
}

VYR32_API void HOST_CALL ZOR_unlock_mutex(void) {
    owned_lock_leave(host_mutex);
}

VYR32_API int32_t vyr32_holds_mutex(void) {
    return owned_lock_held(host_mutex) ? 1 : 0;
}

VYR32_API int32_t vyr32_holds_lock(void) {
    return owned_lock_held(global_lock) ? 1 : 0;
}

VYR32_API void vyr32_hold_mutex(uint32_t milliseconds) {
    owned_lock_enter(host_mutex);
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    owned_lock_leave(host_mutex);
}

VYR32_API int32_t vyr32_startup(void) {
    return output_open() ? 1 : 0;
}

VYR32_API void vyr32_shutdown(void) {
    timers_shutdown();
    output_close();
}
}
