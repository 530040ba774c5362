/*
 * Masks SSE exceptions for a scope, writing MXCSR only when the caller left one unmasked.
 */
#include "engine/float_env.h"

#include <xmmintrin.h>

namespace {
constexpr uint32_t ALL_EXCEPTIONS_MASKED = 0x1F80u;

bool all_masked(uint32_t mxcsr) {
    return (mxcsr & ALL_EXCEPTIONS_MASKED) == ALL_EXCEPTIONS_MASKED;
}
} // namespace

float_guard::float_guard() : caller_(_mm_getcsr()) {
    if (!all_masked(caller_)) {
        _mm_setcsr(caller_ | ALL_EXCEPTIONS_MASKED);
    }
}

float_guard::~float_guard() {
    // Tests the saved value, so this writes exactly when the constructor did.
    if (!all_masked(caller_)) {
        _mm_setcsr(caller_);
    }
}
