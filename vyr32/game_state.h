#pragma once

// A game's process state, for running a provider under it: Direct3D leaves
// the x87 unit in single precision, some games unmask floating-point
// exceptions, and code from other compilers calls with the stack aligned to 4
// bytes only. The application side sets it around its calls; the timer
// thread takes it when VYR32_TIMER_FP_STATE asks (see timers.cpp).

#include <cstdint>

#include "vyr32/vyr32.h"

struct VYR32_FP_STATE {
    uint16_t x87_control;
    uint32_t mxcsr;
};

// An x87 register's 80 bits as fstpt stores them.
struct VYR32_X87_VALUE {
    uint64_t significand; // the integer bit included
    uint16_t sign_exponent;
};

// A fresh Windows thread: 53-bit precision, every exception masked.
constexpr VYR32_FP_STATE VYR32_FP_DEFAULT = {0x027F, 0x1F80};
// MXCSR's sticky exception flags; the rest is control.
constexpr uint32_t VYR32_MXCSR_FLAGS = 0x3F;

extern "C" {

// The calling thread's x87 control word and MXCSR.
VYR32_API void vyr32_fp_state(VYR32_FP_STATE* out);
// Sets both. Pending exception flags are cleared first, so that unmasking an
// exception does not raise one left over from earlier work.
VYR32_API void vyr32_set_fp_state(const VYR32_FP_STATE* state);

// Calls a __stdcall function of `count` 32-bit arguments with ESP at the call
// instruction `misalign` (0, 4, 8 or 12) bytes past a multiple of 16, where a
// GCC-built caller keeps it aligned. Answers EAX; pops ST(0) into *st0 whole
// when st0 is not null (for a function that answers a float) and stores ESP
// at the call into *esp_at_call when that is not null. The pop is the
// caller's first x87 instruction, as in a game: one that waits, so an
// exception the function left pending traps there; being a store of all 80
// bits, it raises none of its own for any value.
VYR32_API uint32_t vyr32_call_misaligned(const void* function, const uint32_t* args, uint32_t count,
                                         uint32_t misalign, VYR32_X87_VALUE* st0,
                                         uint32_t* esp_at_call);
}
