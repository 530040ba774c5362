#include "engine/float_return.h"

#include <bit>
#include <cstring>

namespace {

constexpr int FLOAT_FRACTION_BITS = 23;
constexpr int FLOAT_BIAS = 127;
constexpr int EXTENDED_BIAS = 16383;
constexpr uint16_t EXTENDED_TOP_EXPONENT = 0x7FFF;
constexpr uint64_t INTEGER_BIT = uint64_t{1} << 63;
constexpr uint32_t FLOAT_QUIET_BIT = uint32_t{1} << (FLOAT_FRACTION_BITS - 1);
// A float fraction's place in the extended significand, below the integer bit.
constexpr int FRACTION_SHIFT = 63 - FLOAT_FRACTION_BITS;

} // namespace

EXTENDED_FLOAT extended_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> FLOAT_FRACTION_BITS) & 0xFFu;
    uint32_t fraction = bits & ((uint32_t{1} << FLOAT_FRACTION_BITS) - 1);
    if (exponent == 0xFFu) {
        if (fraction != 0) {
            fraction |= FLOAT_QUIET_BIT;
        }
        return {INTEGER_BIT | (uint64_t{fraction} << FRACTION_SHIFT),
                static_cast<uint16_t>(sign | EXTENDED_TOP_EXPONENT)};
    }
    if (exponent == 0) {
        if (fraction == 0) {
            return {0, sign};
        }
        // fraction × 2^-149: its top bit becomes the integer bit.
        const int top = 31 - std::countl_zero(fraction);
        return {uint64_t{fraction} << (63 - top),
                static_cast<uint16_t>(
                    sign | (EXTENDED_BIAS - FLOAT_BIAS - FLOAT_FRACTION_BITS + 1 + top))};
    }
    return {INTEGER_BIT | (uint64_t{fraction} << FRACTION_SHIFT),
            static_cast<uint16_t>(sign | (exponent - FLOAT_BIAS + EXTENDED_BIAS))};
}

#if defined(__i386__)

RETURNED_FLOAT float_return(float value) {
    // The extended value's bytes in memory, as the compiler's own load of a
    // long double (an fldt) takes them: significand first, then sign and
    // exponent, padding after.
    const EXTENDED_FLOAT extended = extended_of(value);
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &extended.significand, sizeof extended.significand);
    std::memcpy(bytes + sizeof extended.significand, &extended.sign_exponent,
                sizeof extended.sign_exponent);
    long double result;
    std::memcpy(&result, bytes, sizeof result);
    return result;
}

#else

RETURNED_FLOAT float_return(float value) {
    return value;
}

#endif
