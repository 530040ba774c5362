#include <cstdio>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "sorvane/provider.h"
#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

// An application calls an entry through the address the broker hands it, so
// the host hands it a gate of its own for every entry of the public header:
// a few instructions that note the entry as the thread's current one, go
// straight on to the provider while the gate is open and the thread holds
// the host mutex, and otherwise ask gate_pass where to go. The gate leaves
// the stack and every register the entry reads as the caller set them, so
// the provider sees the call exactly as made. A closed gate (the provider
// unloaded, or the host not started for an entry that needs it) goes to a
// refusal of the entry's own signature, which answers as a failure and pops
// what the caller pushed; the provider is not called.

namespace {

// Written once by the registering thread before the gate is handed out, then
// read by every caller's thread; only open changes afterwards.
struct Gate {
    uintptr_t function;        // the provider's entry
    std::atomic<uint8_t> open; // read by the gate's code; written under gate_lock
    uint32_t provider;
    const char* name;
    uintptr_t refusal;  // a function of the entry's signature
    bool needs_started; // refused while the host is not started
};
static_assert(sizeof(std::atomic<uint8_t>) == 1 && sizeof(std::atomic<uint32_t>) == 4);

// What the refusal of an entry answers: the failure its callers test for.
template <typename R> R refusal_answer(int code) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_integral_v<R>) {
        return static_cast<R>(code);
    } else {
        return R{};
    }
}

template <typename Signature> struct Refusal;
template <typename R, typename... A> struct Refusal<R(A...)> {
    template <int CODE> static R SORVANE_CALL answer(A...) {
        return refusal_answer<R>(CODE);
    }
};

constexpr bool same(const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The provider-level codes answer "not started"; the entries that accept
// nothing answer as they always do; everything else 0, null or 0.0.
constexpr int refusal_code(const char* member) {
    return same(member, "activate") || same(member, "startup") || same(member, "shutdown")
               ? SORVANE_NOT_ACTIVE
           : same(member, "set_provider_preference") || same(member, "set_sample_preference") ? -1
                                                                                              : 0;
}

// The entries that read or count and use nothing of the host: what a host
// asks of a provider before it opens its output, to name and list it.
constexpr bool needs_started(const char* member) {
    return !(same(member, "query_attribute") || same(member, "startup") || same(member, "error") ||
             same(member, "shutdown"));
}

struct KnownEntry {
    const char* interface_name;
    const char* name;
    uintptr_t refusal;
    bool needs_started;
};

#define VYR32_KNOWN_ENTRY(member, interface_name, name, result, parameters)                        \
    {interface_name, name,                                                                         \
     reinterpret_cast<uintptr_t>(&Refusal<result parameters>::answer<refusal_code(#member)>),      \
     needs_started(#member)},
const KnownEntry KNOWN_ENTRIES[] = {SORVANE_ENTRIES(VYR32_KNOWN_ENTRY)};
#undef VYR32_KNOWN_ENTRY

std::mutex gate_lock;
std::vector<Gate*> gates; // never freed: an application may keep an address past an unload
unsigned char* code_pool;
uint32_t code_left;
platform::ThreadSlot current_slot = platform::thread_slot();

constexpr uint32_t GATE_BYTES = 64;
constexpr uint32_t POOL_BYTES = 64 * 1024;

// Called from the gate on the caller's stack, which may be aligned to 4 only.
__attribute__((force_align_arg_pointer)) uintptr_t gate_pass(Gate* gate);

void put32(unsigned char*& at, uint32_t value) {
    std::memcpy(at, &value, 4);
    at += 4;
}

uint32_t address_of(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}

// The gate's code, 57 bytes; with gate_lock held.
unsigned char* write_gate(Gate* gate) {
    if (code_left < GATE_BYTES) {
        code_pool = static_cast<unsigned char*>(platform::code_memory(POOL_BYTES));
        code_left = code_pool != nullptr ? POOL_BYTES : 0;
        if (code_pool == nullptr) {
            return nullptr;
        }
    }
    unsigned char* const start = code_pool;
    unsigned char* at = start;
    if (current_slot.fs_offset != 0) { // movl $gate, %fs:slot
        *at++ = 0x64;
        *at++ = 0xC7;
        *at++ = 0x05;
        put32(at, current_slot.fs_offset);
        put32(at, address_of(gate));
    } else {
        std::memset(at, 0x90, 11);
        at += 11;
    }
    *at++ = 0x80; // cmpb $0, open
    *at++ = 0x3D;
    put32(at, address_of(&gate->open));
    *at++ = 0x00;
    *at++ = 0x74; // je slow
    *at++ = 20;
    *at++ = 0x64; // movl %fs:0x24, %eax: the thread's id
    *at++ = 0xA1;
    put32(at, 0x24);
    *at++ = 0x3B; // cmpl owner, %eax
    *at++ = 0x05;
    put32(at, address_of(&host_mutex.owner));
    *at++ = 0x75; // jne slow
    *at++ = 6;
    *at++ = 0xFF; // jmp *function
    *at++ = 0x25;
    put32(at, address_of(&gate->function));
    // slow:
    *at++ = 0x68; // pushl $gate
    put32(at, address_of(gate));
    *at++ = 0xB8; // movl $gate_pass, %eax
    put32(at, address_of(reinterpret_cast<const void*>(&gate_pass)));
    *at++ = 0xFF; // call *%eax
    *at++ = 0xD0;
    *at++ = 0x83; // addl $4, %esp
    *at++ = 0xC4;
    *at++ = 0x04;
    *at++ = 0xFF; // jmp *%eax
    *at++ = 0xE0;
    platform::code_written(start, static_cast<uint32_t>(at - start));
    code_pool += GATE_BYTES;
    code_left -= GATE_BYTES;
    return start;
}

bool should_open(const Gate& gate) {
    return provider_loaded(gate.provider) &&
           (!gate.needs_started || host_phase() == HostPhase::STARTED);
}

// Where a call that the gate's own test did not let through goes.
uintptr_t gate_pass(Gate* gate) {
    if (gate->open.load() == 0) {
        const HostPhase phase = host_phase();
        if (!gate->needs_started || phase == HostPhase::STARTED) {
            report_fault("%s of provider %u, which has been unloaded: refused, the provider was "
                         "not called",
                         gate->name, static_cast<unsigned>(gate->provider));
        } else if (phase == HostPhase::NEVER_STARTED) {
            report_fault("%s before vyr32_startup: refused, the provider was not called",
                         gate->name);
        } else if (phase == HostPhase::START_FAILED) {
            report_fault("%s while the host's output is not open (vyr32_startup failed): "
                         "refused, the provider was not called",
                         gate->name);
        } else {
            report_fault("%s after vyr32_shutdown: refused, the provider was not called",
                         gate->name);
        }
        return gate->refusal;
    }
    if (owned_lock_held(host_mutex)) {
        return gate->function;
    }
    // Noted as the thread's current entry with its low bit set: entered
    // without the mutex, until the thread enters an entry again.
    platform::set_thread_slot_value(current_slot,
                                    reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(gate) | 1));
    if (first_for_entry_and_thread(OnceRule::ENTRY_WITHOUT_MUTEX, gate->name)) {
        report_fault("%s on thread %u without the host mutex: every entry is called with it "
                     "held (called all the same; said once per entry and thread)",
                     gate->name, static_cast<unsigned>(platform::thread_id()));
    }
    return gate->function;
}

} // namespace

uintptr_t gate_for(uint32_t provider, const char* interface_name, const char* entry_name,
                   uintptr_t function) {
    const KnownEntry* known = nullptr;
    for (const KnownEntry& entry : KNOWN_ENTRIES) {
        if (std::strcmp(entry.interface_name, interface_name) == 0 &&
            std::strcmp(entry.name, entry_name) == 0) {
            known = &entry;
        }
    }
    if (known == nullptr || function == 0) {
        return function; // a signature the host does not know: handed out as it is
    }
    std::lock_guard<std::mutex> hold(gate_lock);
    auto* gate =
        new Gate{function, {0}, provider, known->name, known->refusal, known->needs_started};
    gate->open = should_open(*gate) ? 1 : 0;
    unsigned char* code = write_gate(gate);
    if (code == nullptr) {
        delete gate;
        return function;
    }
    gates.push_back(gate);
    return reinterpret_cast<uintptr_t>(code);
}

void gates_refresh() {
    std::lock_guard<std::mutex> hold(gate_lock);
    for (Gate* gate : gates) {
        gate->open = should_open(*gate) ? 1 : 0;
    }
}

namespace {

uintptr_t current_slot_value() {
    return reinterpret_cast<uintptr_t>(platform::thread_slot_value(current_slot));
}

} // namespace

const char* current_entry() {
    const auto* gate = reinterpret_cast<const Gate*>(current_slot_value() & ~uintptr_t{1});
    return gate != nullptr ? gate->name : nullptr;
}

bool current_entry_unlocked() {
    return (current_slot_value() & 1) != 0;
}
