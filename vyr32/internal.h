#pragma once

// What the parts of the stand-in host share among themselves.

#include <atomic>
#include <cstdint>
#include <mutex>

// A recursive lock that knows its owner, so that a give-back by a thread that
// does not hold it is reported instead of corrupting the lock.
struct OwnedLock {
    explicit OwnedLock(const char* lock_name) : name(lock_name) {}
    std::recursive_mutex mutex;
    std::atomic<uint32_t> owner{0}; // thread id, 0 when free
    int depth = 0;                  // changed only by the owner
    const char* name;
};

void owned_lock_enter(OwnedLock& lock);
bool owned_lock_try_enter(OwnedLock& lock);
void owned_lock_leave(OwnedLock& lock);
bool owned_lock_held(const OwnedLock& lock);

extern OwnedLock host_mutex;  // around entry calls and timer callbacks
extern OwnedLock global_lock; // ZOR_lock; DirectSound calls when preference 18 asks

void report_fault(const char* format, ...);
void set_error_text(const char* text);

// Opens the output as the preferences ask, if it is closed; closes it.
bool output_open();
void output_close();
void timers_shutdown();
