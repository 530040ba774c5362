/*
 * Holds the guard's MXCSR writes, needed only when an exception was unmasked.
 */
#include "engine/float_guard.h"

void float_guard::mask_all(uint32_t caller) {
    _mm_setcsr(caller | ALL_EXCEPTIONS_MASKED);
}

void float_guard::give_back(uint32_t caller) {
    _mm_setcsr(caller);
}
