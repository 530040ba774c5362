// A float getter's answer on 32-bit x86 is the float's x87 extended value,
// built from its bits: it must be the value an x87 load of the float gives,
// and loading it must raise no flag where loading the float raises one.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/float_return.h"

namespace {

float from_bits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

struct Pattern {
    const char* what;
    uint32_t bits;
    uint64_t significand;
    uint16_t sign_exponent;
};

const Pattern PATTERNS[] = {
    {"+0", 0x00000000, 0x0000000000000000, 0x0000},
    {"-0", 0x80000000, 0x0000000000000000, 0x8000},
    {"the smallest denormal, 2^-149", 0x00000001, 0x8000000000000000, 0x3F6A},
    {"the smallest denormal, negative", 0x80000001, 0x8000000000000000, 0xBF6A},
    {"the largest denormal", 0x007FFFFF, 0xFFFFFE0000000000, 0x3F80},
    {"a denormal of one high bit, 2^-127", 0x00400000, 0x8000000000000000, 0x3F80},
    {"a denormal of several bits", 0x00012345, 0x91A2800000000000, 0x3F7A},
    {"the smallest normal, 2^-126", 0x00800000, 0x8000000000000000, 0x3F81},
    {"1", 0x3F800000, 0x8000000000000000, 0x3FFF},
    {"-2.5", 0xC0200000, 0xA000000000000000, 0xC000},
    {"0.1", 0x3DCCCCCD, 0xCCCCCD0000000000, 0x3FFB},
    {"the largest normal", 0x7F7FFFFF, 0xFFFFFF0000000000, 0x407E},
    {"+infinity", 0x7F800000, 0x8000000000000000, 0x7FFF},
    {"-infinity", 0xFF800000, 0x8000000000000000, 0xFFFF},
    {"the default quiet NaN", 0x7FC00000, 0xC000000000000000, 0x7FFF},
    {"a quiet NaN with a payload", 0x7FC12345, 0xC123450000000000, 0x7FFF},
    {"a negative quiet NaN, every bit set", 0xFFFFFFFF, 0xFFFFFF0000000000, 0xFFFF},
    {"a signalling NaN, payload 1", 0x7F800001, 0xC000010000000000, 0x7FFF},
    {"a signalling NaN, the widest payload", 0x7FBFFFFF, 0xFFFFFF0000000000, 0x7FFF},
    {"a signalling NaN, negative", 0xFFA5A5A5, 0xE5A5A50000000000, 0xFFFF},
};

TEST(FloatReturnTest, EachKindOfFloatHasItsExtendedValue) {
    for (const Pattern& p : PATTERNS) {
        SCOPED_TRACE(p.what);
        const EXTENDED_FLOAT e = extended_of(from_bits(p.bits));
        EXPECT_EQ(e.significand, p.significand);
        EXPECT_EQ(e.sign_exponent, p.sign_exponent);
    }
}

#if defined(__i386__) || defined(__x86_64__)

// The x87 status word's exception flags: invalid, denormal, zero divide,
// overflow, underflow, precision.
constexpr uint16_t X87_FLAGS = 0x3F;
constexpr uint16_t X87_INVALID = 0x01;
constexpr uint16_t X87_DENORMAL = 0x02;

struct X87Load {
    EXTENDED_FLOAT value;
    uint16_t flags;
};

// What a load left on the stack, stored whole, and the flags it raised.
X87Load unpacked(const unsigned char (&stored)[10], uint16_t status) {
    X87Load load{};
    std::memcpy(&load.value.significand, stored, 8);
    std::memcpy(&load.value.sign_exponent, stored + 8, 2);
    load.flags = status & X87_FLAGS;
    return load;
}

// Loads with every exception masked, so that they complete.
X87Load x87_load_float(uint32_t bits) {
    unsigned char stored[10] = {};
    uint16_t status = 0;
    uint16_t caller = 0;
    const uint16_t masked = 0x037F;
    asm volatile("fnstcw %[caller]\n\t"
                 "fldcw %[masked]\n\t"
                 "fnclex\n\t"
                 "flds %[bits]\n\t"
                 "fnstsw %[status]\n\t"
                 "fstpt %[stored]\n\t"
                 "fnclex\n\t"
                 "fldcw %[caller]"
                 : [stored] "=m"(stored), [status] "=m"(status), [caller] "=m"(caller)
                 : [bits] "m"(bits), [masked] "m"(masked)
                 : "st", "memory");
    return unpacked(stored, status);
}

X87Load x87_load_extended(const EXTENDED_FLOAT& value) {
    unsigned char given[10] = {};
    std::memcpy(given, &value.significand, 8);
    std::memcpy(given + 8, &value.sign_exponent, 2);
    unsigned char stored[10] = {};
    uint16_t status = 0;
    uint16_t caller = 0;
    const uint16_t masked = 0x037F;
    asm volatile("fnstcw %[caller]\n\t"
                 "fldcw %[masked]\n\t"
                 "fnclex\n\t"
                 "fldt %[given]\n\t"
                 "fnstsw %[status]\n\t"
                 "fstpt %[stored]\n\t"
                 "fnclex\n\t"
                 "fldcw %[caller]"
                 : [stored] "=m"(stored), [status] "=m"(status), [caller] "=m"(caller)
                 : [given] "m"(given), [masked] "m"(masked)
                 : "st", "memory");
    return unpacked(stored, status);
}

// Every exponent with both signs, each with the fractions at the edges of
// its bits (single bits, runs of low bits, the quiet bit) and a spread of
// others.
std::vector<uint32_t> float_patterns() {
    std::vector<uint32_t> fractions = {0, 0x400000, 0x400001, 0x3FFFFF, 0x7FFFFF};
    for (uint32_t k = 0; k < 23; ++k) {
        fractions.push_back(uint32_t{1} << k);
        fractions.push_back((uint32_t{1} << k) - 1);
        fractions.push_back((uint32_t{1} << k) | 1);
    }
    uint32_t spread = 12345;
    for (int i = 0; i < 64; ++i) {
        spread = spread * 1664525u + 1013904223u;
        fractions.push_back(spread >> 9);
    }
    std::vector<uint32_t> patterns;
    for (uint32_t sign = 0; sign < 2; ++sign) {
        for (uint32_t exponent = 0; exponent < 256; ++exponent) {
            for (uint32_t fraction : fractions) {
                patterns.push_back(sign << 31 | exponent << 23 | fraction);
            }
        }
    }
    return patterns;
}

#if defined(__i386__)

uint16_t x87_flags() {
    uint16_t status = 0;
    asm volatile("fnstsw %0" : "=m"(status) : : "memory");
    return status & X87_FLAGS;
}

TEST(FloatReturnTest, TheAnswerHoldsTheValueAndLeavesNoFlag) {
    for (const Pattern& p : PATTERNS) {
        SCOPED_TRACE(p.what);
        asm volatile("fnclex" : : : "memory");
        const RETURNED_FLOAT answer = float_return(from_bits(p.bits));
        EXPECT_EQ(x87_flags(), 0);
        // The long double's first ten bytes are the extended value's.
        uint64_t significand = 0;
        uint16_t sign_exponent = 0;
        std::memcpy(&significand, &answer, sizeof significand);
        std::memcpy(&sign_exponent, reinterpret_cast<const unsigned char*>(&answer) + 8,
                    sizeof sign_exponent);
        EXPECT_EQ(significand, p.significand);
        EXPECT_EQ(sign_exponent, p.sign_exponent);
    }
}

#else

TEST(FloatReturnTest, TheAnswerIsTheFloat) {
    for (const Pattern& p : PATTERNS) {
        SCOPED_TRACE(p.what);
        const RETURNED_FLOAT answer = float_return(from_bits(p.bits));
        uint32_t bits = 0;
        std::memcpy(&bits, &answer, sizeof bits);
        EXPECT_EQ(bits, p.bits);
    }
}

#endif

TEST(FloatReturnTest, TheBuiltValueIsTheMaskedLoadsAndLoadsWithoutAFlag) {
    for (uint32_t bits : float_patterns()) {
        const X87Load of_float = x87_load_float(bits);
        const X87Load of_built = x87_load_extended(extended_of(from_bits(bits)));
        ASSERT_EQ(of_built.value.significand, of_float.value.significand) << std::hex << bits;
        ASSERT_EQ(of_built.value.sign_exponent, of_float.value.sign_exponent) << std::hex << bits;
        ASSERT_EQ(of_built.flags, 0) << std::hex << bits;
        const uint32_t exponent = (bits >> 23) & 0xFF;
        const uint32_t fraction = bits & 0x7FFFFF;
        const bool signalling = exponent == 0xFF && fraction != 0 && (fraction & 0x400000) == 0;
        const bool denormal = exponent == 0 && fraction != 0;
        // What the float's own load raises, so that the test is known to see
        // the flags the built value must not raise.
        const uint16_t expected =
            signalling ? X87_INVALID : (denormal ? X87_DENORMAL : uint16_t{0});
        ASSERT_EQ(of_float.flags, expected) << std::hex << bits;
    }
}

#endif

} // namespace
