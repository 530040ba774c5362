#pragma once

// The input, read front to back; bytes past its end read as 0, so every
// input is a valid program. Values are drawn mostly from the cases that
// matter: edges, specials, the host's usual ranges.

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Input {
    const uint8_t* p;
    size_t n;
    bool empty() const {
        return n == 0;
    }
    uint8_t u8() {
        if (n == 0) {
            return 0;
        }
        --n;
        return *p++;
    }
    uint16_t u16() {
        return static_cast<uint16_t>(u8() | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    uint32_t pick(uint32_t count) {
        return u8() % count;
    }
};

float float_from(Input& in);
// Specials, values near `near` (a voice's length, say), 16 or 32 bits.
uint32_t int_from(Input& in, uint32_t near = 0);
// Mostly the usual rates; else the edges of what a binding accepts and far
// past them, negative ones included.
uint32_t rate_from(Input& in);

} // namespace fuzz
