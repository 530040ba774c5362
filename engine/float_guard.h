#pragma once

#include <cstdint>
#include <xmmintrin.h>

// The provider's arithmetic on values a host passes, and the DirectSound
// calls that compute on them in the caller's thread, done in one state
// whatever the caller's: every exception masked, rounding to nearest, no
// flush-to-zero and no denormals-are-zero in MXCSR; on 32-bit x86, where the
// C library's functions compute on the x87 unit, every exception masked,
// rounding to nearest and 53-bit precision there too, as a Windows thread
// starts. A game may run with invalid operation or overflow unmasked, round
// toward zero, or flush denormals: a value it passes must not trap inside the
// provider or DirectSound, and DirectSound must receive, and compute, what it
// does for a caller in the default state. Where the caller's state is that one already, as by
// default, it is only read. Otherwise the caller's MXCSR and x87 environment
// come back whole at the end of the scope, flags included, so the provider
// leaves no trace in them.
//
// The change of state is out of line, so that the compiler does not move the
// guarded arithmetic across it: work on values loaded from memory inside the
// scope, or passed through after_float_guard first. The test of the
// caller's state is inline: it is all a guard costs in the default state.
class [[nodiscard]] float_guard {
  public:
    float_guard() : caller_mxcsr_(_mm_getcsr()), caller_x87_(x87_control()) {
        if (!computes_as_is()) {
            enter();
        }
    }
    ~float_guard() {
        if (!computes_as_is()) {
            leave();
        }
    }

    float_guard(const float_guard&) = delete;
    float_guard& operator=(const float_guard&) = delete;

    // MXCSR's control bits (DAZ, the masks, rounding, FTZ; below them the
    // flags) and their value inside the scope.
    static constexpr uint32_t MXCSR_CONTROL = 0xFFC0u;
    static constexpr uint32_t MXCSR_COMPUTING = 0x1F80u;
    // The x87 control word's masks, precision and rounding, and theirs.
    static constexpr uint16_t X87_CONTROL = 0x0F3Fu;
    static constexpr uint16_t X87_COMPUTING = 0x023Fu;
    // Extended precision (a program built with mingw-w64 starts in it) is
    // taken as it is: it loses nothing, and leaving it for 53 bits and back
    // would double what an entry costs such a caller.
    static constexpr uint16_t X87_EXTENDED = 0x0100u;

  private:
    bool computes_as_is() const {
        return (caller_mxcsr_ & MXCSR_CONTROL) == MXCSR_COMPUTING &&
               (caller_x87_ & X87_CONTROL & ~X87_EXTENDED) == X87_COMPUTING;
    }
    static uint16_t x87_control() {
#if defined(__i386__)
        uint16_t control;
        __asm__ volatile("fnstcw %0" : "=m"(control));
        return control;
#else
        // Nothing the provider does elsewhere computes on the x87 unit.
        return X87_COMPUTING;
#endif
    }
    void enter();
    void leave();

    uint32_t caller_mxcsr_;
    uint16_t caller_x87_;
    // The caller's x87 environment (control, status with its flags, tags),
    // kept only where the scope changes it.
    [[maybe_unused]] uint8_t caller_x87_environment_[28]; // used on 32-bit x86 only
};

// Values that came in as arguments: the arithmetic on them must not begin
// before the guard's state is in force.
inline void after_float_guard_one(float& value) {
    __asm__ volatile("" : "+x"(value));
}
template <typename... T> inline void after_float_guard(T&... values) {
    (after_float_guard_one(values), ...);
}
