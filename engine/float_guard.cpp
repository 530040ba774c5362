#include "engine/float_guard.h"

void float_guard::enter() {
#if defined(__i386__)
    // Storing the environment masks every x87 exception; the control word
    // then takes the computing state's precision and rounding as well.
    const uint16_t computing = static_cast<uint16_t>((caller_x87_ & ~X87_CONTROL) | X87_COMPUTING);
    __asm__ volatile("fnstenv %0\n\t"
                     "fldcw %1"
                     : "=m"(caller_x87_environment_)
                     : "m"(computing));
#endif
    _mm_setcsr((caller_mxcsr_ & ~MXCSR_CONTROL) | MXCSR_COMPUTING);
}

void float_guard::leave() {
    _mm_setcsr(caller_mxcsr_);
#if defined(__i386__)
    __asm__ volatile("fldenv %0" : : "m"(caller_x87_environment_));
#endif
}
