#pragma once

#include <cstdint>
#include <xmmintrin.h>

// The provider's arithmetic on values a host passes, done with every SSE
// exception masked. A game may run with invalid operation, overflow or
// denormal operands unmasked; a value it passes that is not a number, or too
// large, must not trap inside the provider. Where every exception is masked
// already, as by default, the state is only read. Otherwise the caller's
// MXCSR comes back whole at the end of the scope, its flags included, so the
// provider leaves no trace in it.
//
// The change of state is out of line, so that the compiler does not move the
// guarded arithmetic across it: work on values loaded from memory inside the
// scope, or passed through after_float_guard first. The test of the
// caller's state is inline: it is all a guard costs in the default state.
class [[nodiscard]] float_guard {
  public:
    float_guard() : caller_(_mm_getcsr()) {
        if (!all_masked(caller_)) {
            mask_all(caller_);
        }
    }
    ~float_guard() {
        if (!all_masked(caller_)) {
            give_back(caller_);
        }
    }

    float_guard(const float_guard&) = delete;
    float_guard& operator=(const float_guard&) = delete;

  private:
    static constexpr uint32_t ALL_EXCEPTIONS_MASKED = 0x1F80u;
    static bool all_masked(uint32_t mxcsr) {
        return (mxcsr & ALL_EXCEPTIONS_MASKED) == ALL_EXCEPTIONS_MASKED;
    }
    static void mask_all(uint32_t caller);
    static void give_back(uint32_t caller);

    uint32_t caller_;
};

// Values that came in as arguments: the arithmetic on them must not begin
// before the guard's state is in force.
inline void after_float_guard_one(float& value) {
    __asm__ volatile("" : "+x"(value));
}
template <typename... T> inline void after_float_guard(T&... values) {
    (after_float_guard_one(values), ...);
}
