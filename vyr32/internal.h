#pragma once

// What the parts of the stand-in host share among themselves.

#include <atomic>
#include <cstdint>
#include <mutex>

// The provider's side of the host, which these parts define and export: the
// provider's own declaration of it, so that a definition that strays from
// it does not build.
#include "host/host_library.h"

// A recursive lock that knows its owner, so that a give-back by a thread that
// does not hold it is refused instead of corrupting the lock.
struct OwnedLock {
    explicit OwnedLock(const char* lock_name) : name(lock_name) {}
    std::recursive_mutex mutex;
    std::atomic<uint32_t> owner{0}; // thread id, 0 when free; the gates' code reads it
    int depth = 0;                  // changed only by the owner
    const char* name;
};

void owned_lock_enter(OwnedLock& lock);
bool owned_lock_try_enter(OwnedLock& lock);
void owned_lock_leave(OwnedLock& lock);
bool owned_lock_held(const OwnedLock& lock);

extern OwnedLock host_mutex;  // around entry calls and timer callbacks
extern OwnedLock global_lock; // ZOR_lock; DirectSound calls when preference 18 asks

// A misuse the host saw: counted, kept as the latest fault and as the host's
// error text, and said in one debug line.
void report_fault(const char* format, ...);
void set_error_text(const char* text);

// Where the host stands between vyr32_startup and vyr32_shutdown.
enum class HostPhase { NEVER_STARTED, START_FAILED, STARTED, SHUT_DOWN };
HostPhase host_phase();

// Opens the output as the preferences ask, if it is closed; closes it.
bool output_open();
void output_close();
void timers_shutdown();

// Timers whose callback lies in [base, base + size): how many, and releasing them.
uint32_t timers_calling_into(uintptr_t base, uint32_t size);
void timers_release_into(uintptr_t base, uint32_t size);

// The broker's part in the checks. A provider's code: the handle of the
// loaded provider whose image holds the address, or 0. Unloading one or all,
// deactivating an active one first; `during` names the call for the report.
uint32_t provider_at(const void* address);
const char* provider_name(uint32_t provider, char* out, uint32_t size);
void unload_provider(uint32_t provider, const char* during);
void unload_every_provider(const char* during);
bool provider_loaded(uint32_t provider);

// The gates: the address an application is handed for an entry of the
// public header, through which the host sees each call (gates.cpp).
uintptr_t gate_for(uint32_t provider, const char* interface_name, const char* entry_name,
                   uintptr_t function);
void gates_refresh(); // after a start-up, shut-down, load or unload
// The entry the calling thread entered last through a gate, or null; and
// whether it entered it without the host mutex.
const char* current_entry();
bool current_entry_unlocked();

// The rule that the provider calls the host with the host mutex held while an
// application's entry call runs (callers.cpp). Each host function the contract
// wants under the mutex begins with VYR32_UNDER_MUTEX(its name).
void provider_call_without_mutex(const char* call, const void* return_address);
#define VYR32_UNDER_MUTEX(call)                                                                    \
    do {                                                                                           \
        if (!owned_lock_held(host_mutex)) {                                                        \
            provider_call_without_mutex(call, __builtin_return_address(0));                        \
        }                                                                                          \
    } while (0)
// Said once per rule, entry and thread: answers true the first time for them.
enum class OnceRule { ENTRY_WITHOUT_MUTEX, HOST_CALL_WITHOUT_MUTEX };
bool first_for_entry_and_thread(OnceRule rule, const char* entry);
