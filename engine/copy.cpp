#include "engine/copy.h"

#include <cstddef>
#include <cstring>

#include "engine/shared.h"
#include "engine/testing.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

// Written at activation, before the streaming timer starts; read on the
// timer thread by every refill.
shared<bool> use_string_moves;

} // namespace

void copy_with_library(void* to, const void* from, uint32_t count) {
    std::memcpy(to, from, count);
}

#if defined(__i386__) || defined(__x86_64__)

void copy_with_string_moves(void* to, const void* from, uint32_t count) {
    // The direction flag is clear on entry to any function, as both the
    // Windows and the System V conventions promise.
    size_t left = count;
    __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(left) : : "memory");
}

bool string_moves_are_fast() {
    unsigned int eax = 0;
    unsigned int ebx = 0;
    unsigned int ecx = 0;
    unsigned int edx = 0;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    constexpr unsigned int ERMSB = 1u << 9; // leaf 7, EBX
    constexpr unsigned int FSRM = 1u << 4;  // leaf 7, EDX
    return (ebx & ERMSB) != 0 || (edx & FSRM) != 0;
}

#else

void copy_with_string_moves(void* to, const void* from, uint32_t count) {
    std::memcpy(to, from, count);
}

bool string_moves_are_fast() {
    return false;
}

#endif

void choose_copy() {
#if defined(_WIN32)
    // The DLL's memcpy is msvcrt's, slower than the processor's own string
    // moves where it reports them fast.
    use_string_moves.store(string_moves_are_fast());
#else
    // Elsewhere the C library already picks its copy by the processor.
    use_string_moves.store(false);
#endif
}

void copy_bytes(void* to, const void* from, uint32_t count) {
    if (use_string_moves.load()) {
        copy_with_string_moves(to, from, count);
    } else {
        std::memcpy(to, from, count);
    }
}
