// A game may run with floating-point exceptions unmasked, to hear of its own
// invalid operations and overflows. The provider's arithmetic on what a host
// passes must then trap on no value, and leave the caller's state exactly as
// it was, flags included.

#include <functional>
#include <limits>
#include <xmmintrin.h>

#include "engine/position_service.h"
#include "tests/support/voice_fixture.h"

namespace {

// Every SSE exception but inexact unmasked (inexact comes from nearly every
// operation, DirectSound's own as well, so no program runs with it unmasked).
constexpr unsigned int GAME_MXCSR =
    0x1F80u & ~(_MM_MASK_INVALID | _MM_MASK_DENORM | _MM_MASK_DIV_ZERO | _MM_MASK_OVERFLOW |
                _MM_MASK_UNDERFLOW);
constexpr unsigned int MXCSR_FLAGS = 0x3Fu;

// Runs the call with the game's MXCSR and no flag raised; answers MXCSR as
// the call left it.
unsigned int under_game_state(const std::function<void()>& call) {
    const unsigned int before = _mm_getcsr();
    _mm_setcsr(GAME_MXCSR);
    call();
    const unsigned int after = _mm_getcsr();
    _mm_setcsr(before);
    return after;
}

class FloatStateTest : public VoiceTest {};

TEST_F(FloatStateTest, NoHostValueTrapsUnderAGamesUnmaskedExceptions) {
    const float not_a_number = std::numeric_limits<float>::quiet_NaN();
    const float huge = 3e38f;
    const float denormal = 1e-40f;
    SAMPLE3D* sample = voice_with_data(44100);
    entries.start(sample);
    OBJECT3D* object = as_object(sample);

    struct Case {
        const char* what;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"an obstruction that is not a number",
         [&] { entries.set_obstruction(sample, not_a_number); }},
        {"a denormal occlusion", [&] { entries.set_occlusion(sample, denormal); }},
        {"cone angles that are no number of degrees",
         [&] { entries.set_cone(sample, not_a_number, huge, 64); }},
        {"a velocity whose product overflows",
         [&] { entries.set_velocity(object, huge, 0, 0, huge); }},
        {"a velocity vector that overflows in units per second",
         [&] { entries.set_velocity_vector(object, huge, 0, 0); }},
        {"a move that overflows", [&] { entries.update_position(object, huge); }},
        {"a velocity that is not a number, moved by the service",
         [&] {
             entries.set_velocity_vector(object, not_a_number, 0, 0);
             entries.auto_update_position(object, 1);
             position_service(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned int after = under_game_state(c.call);
        EXPECT_EQ(after & ~MXCSR_FLAGS, GAME_MXCSR) << "the caller's control bits";
        EXPECT_EQ(after & MXCSR_FLAGS, 0u) << "a flag the caller did not raise";
    }
}

} // namespace
