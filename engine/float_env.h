#pragma once

#include <cstdint>

// The provider's arithmetic on values a host passes, done with every SSE
// exception masked. A game may run with invalid operation, overflow or
// denormal operands unmasked; a value it passes that is not a number, or too
// large, must not trap inside the provider. Where every exception is masked
// already, as by default, the state is only read. Otherwise the caller's
// MXCSR comes back whole at the end of the scope, its flags included, so the
// provider leaves no trace in it.
//
// Out of line, so that the compiler does not move the guarded arithmetic
// across the change of state: work on values loaded from memory inside the
// scope, or passed through after_float_guard first.
class [[nodiscard]] float_guard {
  public:
    float_guard();
    ~float_guard();

    float_guard(const float_guard&) = delete;
    float_guard& operator=(const float_guard&) = delete;

  private:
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
