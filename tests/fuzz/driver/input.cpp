/*
 * Turns input bytes into floats, integers and sample rates that lean towards edge cases. Each
 * function spends one byte on choosing a band of values, then reads more only if that band needs
 * them. Exhausted input reads as zero, which selects the first table entry: 0.0, 0 or 22050.
 */
#include <cstring>
#include <limits>

#include "tests/fuzz/driver/input.h"

namespace fuzz {

float float_from(Input& in) {
    static const float specials[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     0.5f,
                                     127.0f,
                                     360.0f,
                                     0.0001f,
                                     0.00005f,
                                     1e-40f,
                                     1e38f,
                                     -1e38f,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     90.5f,
                                     181.5f,
                                     4294967296.0f,
                                     2147483648.0f,
                                     -2147483904.0f};
    const uint32_t choice = in.u8();
    constexpr uint32_t n = sizeof specials / sizeof specials[0];
    if (choice < n) {
        return specials[choice];
    }
    // The table has 22 entries, so choices 22 to 199 land here: a signed 16-bit value in 64ths
    // spans -512 to just under 512, and 96 gives 1.5.
    if (choice < 200) {
        // Small values with a fraction, the host's usual range.
        return static_cast<float>(static_cast<int16_t>(in.u16())) / 64.0f;
    }
    const uint32_t bits = in.u32();
    float f;
    // Copying the bits, not converting the number, lets any float pattern occur, NaN payloads and
    // denormals included.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t int_from(Input& in, uint32_t near) {
    static const uint32_t specials[] = {
        0,     1,     2,          3,          4,          7,          8,          16,    127,
        128,   200,   0xFFFFFFFB, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000001, 16383, 16384,
        16385, 32767, 32768,      32769,      22050,      11025,      44100};
    const uint32_t choice = in.u8();
    constexpr uint32_t n = sizeof specials / sizeof specials[0];
    if (choice < n) {
        return specials[choice];
    }
    // With 25 specials, choices 25 to 32 give near - 4 to near + 3. The sum is unsigned, so near 0
    // with choice 25 wraps to 0xFFFFFFFC.
    if (choice < n + 8) {
        // Around a value of the voice: its length, say.
        return near + (choice - n) - 4;
    }
    if (choice < 200) {
        return in.u16();
    }
    return in.u32();
}

uint32_t rate_from(Input& in) {
    static const uint32_t usual[] = {22050, 11025, 44100};
    static const uint32_t odd[] = {
        0,          1,      99,          100,         8000,        48000,
        200000,     200001, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, static_cast<uint32_t>(-22050),
        0x00010000u};
    const uint32_t choice = in.u8();
    if (choice < 200) {
        return usual[choice % 3];
    }
    if (choice < 248) {
        // The literal 13, like the 3 above, must match its table's length. Choice 200 gives index
        // 5, which is 48000.
        return odd[choice % 13];
    }
    return in.u32();
}

} // namespace fuzz
