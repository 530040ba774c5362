#include <atomic>
#include <chrono>
#include <thread>

#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

OwnedLock host_mutex("host mutex");
OwnedLock global_lock("global lock");

namespace {

// Give-backs of the host mutex that a provider's code made on this thread
// without holding it and that were refused: its next takes of the mutex only
// pay them off, so that a give-back and take-back around a wait leave the
// thread as it was instead of holding the mutex for good.
thread_local int refused_give_backs;
// How many of them all threads owe, so that a take reads the thread's own
// count only when some thread owes one.
std::atomic<int> owed_anywhere{0};

} // namespace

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
    if (--lock.depth == 0) {
        lock.owner = 0;
    }
    lock.mutex.unlock();
}

extern "C" {

VYR32_API void HOST_CALL ZOR_lock(void) {
    VYR32_UNDER_MUTEX("ZOR_lock");
    owned_lock_enter(global_lock);
}

VYR32_API void HOST_CALL ZOR_unlock(void) {
    VYR32_UNDER_MUTEX("ZOR_unlock");
    if (!owned_lock_held(global_lock)) {
        report_fault("ZOR_unlock on thread %u, which does not hold the global lock: refused, the "
                     "lock is unchanged",
                     static_cast<unsigned>(platform::thread_id()));
        return;
    }
    owned_lock_leave(global_lock);
}

VYR32_API void HOST_CALL ZOR_lock_mutex(void) {
    if (owed_anywhere.load(std::memory_order_relaxed) != 0 && refused_give_backs > 0 &&
        provider_at(__builtin_return_address(0)) != 0) {
        --refused_give_backs;
        --owed_anywhere;
        return;
    }
    owned_lock_enter(host_mutex);
}

VYR32_API void HOST_CALL ZOR_unlock_mutex(void) {
    if (owned_lock_held(host_mutex)) {
        owned_lock_leave(host_mutex);
        return;
    }
    const unsigned thread = static_cast<unsigned>(platform::thread_id());
    const uint32_t provider = provider_at(__builtin_return_address(0));
    if (provider == 0) {
        report_fault("ZOR_unlock_mutex on thread %u, which does not hold the host mutex: "
                     "refused, the mutex is unchanged",
                     thread);
        return;
    }
    ++refused_give_backs;
    ++owed_anywhere;
    // Inside an entry called without the mutex this is that same misuse,
    // already said at the entry.
    const char* entry = current_entry();
    if (!current_entry_unlocked()) {
        char name[64];
        report_fault("ZOR_unlock_mutex from %s on thread %u, which does not hold the host mutex, "
                     "in %s: refused, the mutex is unchanged (the provider's next ZOR_lock_mutex "
                     "on the thread takes nothing)",
                     provider_name(provider, name, sizeof name), thread,
                     entry != nullptr ? entry : "no entry");
    }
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
}
