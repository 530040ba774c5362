#pragma once

// The copying the provider cannot avoid, measured in the provider's own
// process under Wine: the same bytes it streams, in blocks of its refill
// size, from the host's sounds into buffers of a voice buffer's size, once
// with the C runtime's memcpy (msvcrt's, which the provider's DLL imports)
// and once with rep movsb.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/call.h"
#include "tests/bench/process_clock.h"

extern "C" {
void* HOST_CALL GetModuleHandleA(const char* name);
void* HOST_CALL GetProcAddress(void* module, const char* name);
}

using CopyFunction = void*(__cdecl*)(void* to, const void* from, size_t bytes);

constexpr uint32_t FLOOR_BLOCK_BYTES = 16384; // half of a voice buffer, one refill

// msvcrt's own memcpy, looked up so that the compiler cannot put its own
// copy in its place; null if msvcrt is not loaded.
inline CopyFunction msvcrt_memcpy() {
    void* msvcrt = GetModuleHandleA("msvcrt.dll");
    return msvcrt == nullptr ? nullptr
                             : reinterpret_cast<CopyFunction>(GetProcAddress(msvcrt, "memcpy"));
}

inline void* __cdecl rep_movsb(void* to, const void* from, size_t bytes) {
    void* out = to;
    asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(bytes) : : "memory");
    return out;
}

// Copies `bytes` as the streaming does, round the voices: each voice's next
// block of its sound into the other half of its buffer. Answers the time it
// took in seconds.
inline double copy_floor_seconds(CopyFunction copy, const std::vector<const uint8_t*>& sounds,
                                 uint32_t sound_bytes, std::vector<uint8_t>& buffers,
                                 uint32_t buffer_bytes, uint64_t bytes) {
    const size_t voices = sounds.size();
    std::vector<uint32_t> offsets(voices, 0);
    std::vector<uint32_t> halves(voices, 0);
    const uint64_t blocks = (bytes + FLOOR_BLOCK_BYTES - 1) / FLOOR_BLOCK_BYTES;
    const double started = wall_ms();
    for (uint64_t b = 0; b < blocks; ++b) {
        const size_t v = static_cast<size_t>(b % voices);
        if (offsets[v] + FLOOR_BLOCK_BYTES > sound_bytes) {
            offsets[v] = 0;
        }
        uint8_t* to = buffers.data() + v * buffer_bytes + halves[v] * FLOOR_BLOCK_BYTES;
        copy(to, sounds[v] + offsets[v], FLOOR_BLOCK_BYTES);
        offsets[v] += FLOOR_BLOCK_BYTES;
        halves[v] ^= 1;
    }
    return (wall_ms() - started) / 1000.0;
}
