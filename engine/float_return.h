#pragma once

#include <cstdint>

// How a getter hands back a float. The 32-bit x86 conventions return it on
// the x87 stack, and loading a float there raises invalid for a signalling
// NaN and denormal-operand for a denormal, whatever the control word says;
// the flag stays pending and a game that unmasks it traps at its next x87
// instruction. So on 32-bit x86 the answer is the float's extended value,
// built from its bits and loaded whole, which raises nothing; it reaches a
// caller that declared the getter as answering float in the same register.
// Elsewhere a float comes back in a vector register as it is.
#if defined(__i386__)
using RETURNED_FLOAT = long double;
#else
using RETURNED_FLOAT = float;
#endif

RETURNED_FLOAT float_return(float value);

// The x87 extended value equal to a float: the value an x87 load of it
// gives with every exception masked, a signalling NaN quieted and its
// payload kept, a denormal normalised (extended precision holds it as a
// normal number).
struct EXTENDED_FLOAT {
    uint64_t significand; // its integer bit explicit, at the top
    uint16_t sign_exponent;
};
EXTENDED_FLOAT extended_of(float value);
