/*
 * Marks memory off limits through AddressSanitizer, so that an instrumented access to voice data
 * already let go, or to buffer bytes not lent, is reported. New buffers start poisoned,
 * lend_memory opens a region, and unguard_buffers opens them all.
 */
#include <cstddef>
#include <sanitizer/asan_interface.h>

#include "tests/fuzz/model/memory.h"

namespace fuzz {

void poison(const uint8_t* block, uint32_t length) {
    if (block != nullptr) {
        ASAN_POISON_MEMORY_REGION(block, length);
    }
}

void let_go(Voice& v) {
    // Poisoning comes first, while the voice still has the block's address.
    poison(v.block, v.block_length);
    v.block = nullptr;
    v.length = 0;
}

void guard_memory(fake::FakeBuffer& b) {
    if (!b.memory.empty()) {
        ASAN_POISON_MEMORY_REGION(b.memory.data(), b.memory.size());
    }
}

void lend_memory(fake::FakeBuffer& b, uint8_t* at, DWORD length) {
    uint8_t* const begin = b.memory.data();
    uint8_t* const end = begin + b.memory.size();
    if (at == nullptr || length == 0 || at < begin || at >= end) {
        return;
    }
    const size_t inside = static_cast<size_t>(end - at);
    ASAN_UNPOISON_MEMORY_REGION(at, length < inside ? length : inside);
}

void guard_new_buffers() {
    const auto& buffers = fake::world().buffers;
    // The count persists between calls, so each buffer is poisoned here once and regions lent
    // since stay open.
    for (; it->guarded_buffers < buffers.size(); ++it->guarded_buffers) {
        guard_memory(*buffers[it->guarded_buffers]);
    }
}

void unguard_buffers() {
    for (fake::FakeBuffer* b : fake::world().buffers) {
        if (!b->memory.empty()) {
            ASAN_UNPOISON_MEMORY_REGION(b->memory.data(), b->memory.size());
        }
    }
}

} // namespace fuzz
