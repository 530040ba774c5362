#include <mutex>
#include <vector>

#include "vyr32/internal.h"
#include "vyr32/platform.h"

// Who calls the host without the host mutex. The host sees each of its own
// functions called, the calling thread, whether that thread holds the mutex,
// and, from the return address, whether the caller's code lies in a loaded
// provider; from the gates it knows the entry that the thread entered last.
// The application may call its own share of the host (preferences, the
// mutex) at any time; only a provider's calls are held to the rule.

namespace {

std::mutex said_lock;
struct Said {
    OnceRule rule;
    const char* entry; // null: none
    uint32_t thread;
};
std::vector<Said> said;

} // namespace

bool first_for_entry_and_thread(OnceRule rule, const char* entry) {
    const uint32_t thread = platform::thread_id();
    std::lock_guard<std::mutex> hold(said_lock);
    for (const Said& one : said) {
        if (one.rule == rule && one.entry == entry && one.thread == thread) {
            return false;
        }
    }
    said.push_back({rule, entry, thread});
    return true;
}

void provider_call_without_mutex(const char* call, const void* return_address) {
    const uint32_t provider = provider_at(return_address);
    if (provider == 0) {
        return;
    }
    // Inside an entry called without the mutex this is that misuse, said
    // at the entry.
    const char* entry = current_entry();
    if (current_entry_unlocked() ||
        !first_for_entry_and_thread(OnceRule::HOST_CALL_WITHOUT_MUTEX, entry)) {
        return;
    }
    char name[64];
    provider_name(provider, name, sizeof name);
    if (entry != nullptr) {
        report_fault("%s from %s on thread %u without the host mutex, in %s: the provider calls "
                     "the host with it held (said once per entry and thread)",
                     call, name, static_cast<unsigned>(platform::thread_id()), entry);
    } else {
        report_fault("%s from %s on thread %u without the host mutex, outside any entry: the "
                     "provider calls the host with it held (said once per thread)",
                     call, name, static_cast<unsigned>(platform::thread_id()));
    }
}
