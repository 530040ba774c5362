#include "engine/copy.h"

#include <cstddef>
#include <cstring>

#include "engine/shared.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif
#if defined(__SSE2__)
#include <emmintrin.h>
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

#if defined(__SSE2__)

namespace {

// Below this the aligned middle is too short to gain from bypassing the
// cache; the plain copy writes it.
constexpr uint32_t STREAMING_FROM = 256;

void stream_aligned(uint8_t* to, const uint8_t* from, uint32_t count) {
    // to is 16-byte aligned, count a multiple of 16; from lies anywhere.
    auto* out = reinterpret_cast<__m128i*>(to);
    const auto* in = reinterpret_cast<const __m128i*>(from);
    for (; count >= 64; count -= 64, out += 4, in += 4) {
        const __m128i a = _mm_loadu_si128(in);
        const __m128i b = _mm_loadu_si128(in + 1);
        const __m128i c = _mm_loadu_si128(in + 2);
        const __m128i d = _mm_loadu_si128(in + 3);
        _mm_stream_si128(out, a);
        _mm_stream_si128(out + 1, b);
        _mm_stream_si128(out + 2, c);
        _mm_stream_si128(out + 3, d);
    }
    for (; count != 0; count -= 16, ++out, ++in) {
        _mm_stream_si128(out, _mm_loadu_si128(in));
    }
}

} // namespace

void copy_into_buffer(void* to, const void* from, uint32_t count) {
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    const uint32_t head = static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(out) & 15u);
    if (count < head + STREAMING_FROM) {
        copy_bytes(out, in, count);
        return;
    }
    std::memcpy(out, in, head);
    const uint32_t middle = (count - head) & ~15u;
    stream_aligned(out + head, in + head, middle);
    std::memcpy(out + head + middle, in + head + middle, count - head - middle);
}

void buffer_writes_done() {
    // Streaming stores are weakly ordered: the fence makes every one of them
    // visible before any store after it, the Unlock's and the lock release
    // the mixer synchronises with among them.
    _mm_sfence();
}

void copy_with_streaming_stores(void* to, const void* from, uint32_t count) {
    copy_into_buffer(to, from, count);
    buffer_writes_done();
}

#else

void copy_into_buffer(void* to, const void* from, uint32_t count) {
    copy_bytes(to, from, count);
}

void buffer_writes_done() {}

void copy_with_streaming_stores(void* to, const void* from, uint32_t count) {
    copy_bytes(to, from, count);
}

#endif
