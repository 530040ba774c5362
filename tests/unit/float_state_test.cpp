// A game may run with floating-point exceptions unmasked, to hear of its own
// invalid operations and overflows. The provider's arithmetic on what a host
// passes must then trap on no value, and leave the caller's state exactly as
// it was, flags included.

#include <bit>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "engine/position_service.h"
#include "engine/testing.h"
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

// A caller's whole floating-point state: MXCSR, and on 32-bit x86 the x87
// control word.
struct FloatState {
    std::string name;
    unsigned int mxcsr;
    uint16_t x87;
};

uint16_t x87_control() {
#if defined(__i386__)
    uint16_t control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    return control;
#else
    return 0;
#endif
}

void set_x87_control(uint16_t control) {
#if defined(__i386__)
    __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(control));
#else
    (void)control;
#endif
}

// The four roundings, flush-to-zero and denormals-are-zero alone and
// together, with every exception masked and with a game's unmasked; the x87
// unit rounds the same way, in single precision as Direct3D leaves it.
std::vector<FloatState> game_states() {
    const struct {
        const char* name;
        unsigned int mxcsr;
        uint16_t x87;
    } roundings[] = {{"nearest", _MM_ROUND_NEAREST, 0x0000},
                     {"down", _MM_ROUND_DOWN, 0x0400},
                     {"up", _MM_ROUND_UP, 0x0800},
                     {"toward zero", _MM_ROUND_TOWARD_ZERO, 0x0C00}};
    const struct {
        const char* name;
        unsigned int bits;
    } flushing[] = {{"", 0},
                    {", FTZ", _MM_FLUSH_ZERO_ON},
                    {", DAZ", 0x0040u},
                    {", FTZ and DAZ", _MM_FLUSH_ZERO_ON | 0x0040u}};
    std::vector<FloatState> states;
    for (const auto& rounding : roundings) {
        for (const auto& flush : flushing) {
            for (bool unmasked : {false, true}) {
                const unsigned int masks = unmasked ? GAME_MXCSR : 0x1F80u;
                // x87: every exception masked but, for a game, invalid,
                // division by zero and overflow.
                const uint16_t x87_masks = unmasked ? 0x0032u : 0x003Fu;
                states.push_back({std::string(rounding.name) + flush.name +
                                      (unmasked ? ", unmasked" : ", masked"),
                                  masks | rounding.mxcsr | flush.bits,
                                  static_cast<uint16_t>(0x0040u | x87_masks | rounding.x87)});
            }
        }
    }
    return states;
}

std::string described(const fake::Call& call) {
    std::string text = call.method + "(";
    for (double arg : call.args) {
        char bits[24];
        std::snprintf(bits, sizeof bits, "%016llX,",
                      static_cast<unsigned long long>(std::bit_cast<uint64_t>(arg)));
        text += bits;
    }
    return text + ")";
}

class FloatRoundingTest : public VoiceTest {
  protected:
    // Runs call in state, and checks that it gives the state back.
    void in_state(const FloatState* state, const std::function<void()>& call) {
        if (state == nullptr) {
            call();
            return;
        }
        const unsigned int mxcsr = _mm_getcsr();
        const uint16_t x87 = x87_control();
        _mm_setcsr(state->mxcsr);
        set_x87_control(state->x87);
        call();
        const unsigned int mxcsr_after = _mm_getcsr();
        const uint16_t x87_after = x87_control();
        set_x87_control(x87);
        _mm_setcsr(mxcsr);
        EXPECT_EQ(mxcsr_after & ~MXCSR_FLAGS, state->mxcsr) << "MXCSR given back";
#if defined(__i386__)
        EXPECT_EQ(x87_after, state->x87) << "x87 control given back";
#else
        (void)x87_after;
#endif
    }

    // Activation, binding, volumes, cones, distances, velocities and moves,
    // each entry called in the state (the default one for null); answers
    // every call DirectSound received, its arguments as bits.
    std::vector<std::string> scene(const FloatState* state) {
        EXPECT_EQ(entries.activate(0), 0);
        forget_attenuation_table();
        fake::world().clear_log();
        in_state(state, [&] { EXPECT_EQ(entries.activate(1), 0); });
        SAMPLE3D* sample = entries.allocate();
        OBJECT3D* object = as_object(sample);
        static const std::vector<uint8_t> data(4000, 0x40);
        const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, data.data(), 4000, 22050, 16, 1};
        in_state(state, [&] { EXPECT_EQ(entries.set_data(sample, &info), 1); });
        const float factors[][2] = {{0.0f, 0.0f},   {0.5f, 0.0f},   {0.25f, 0.75f},
                                    {0.1f, 0.1f},   {0.999f, 0.0f}, {0.33333f, 0.66667f},
                                    {1e-40f, 0.0f}, {0.0f, -1e-39f}};
        for (const auto& pair : factors) {
            const float obstruction = pair[0];
            const float occlusion = pair[1];
            in_state(state, [&] {
                entries.set_obstruction(sample, obstruction);
                entries.set_occlusion(sample, occlusion);
            });
            for (int32_t volume = 0; volume <= MAX_LINEAR_VOLUME; ++volume) {
                in_state(state, [&] { entries.set_volume(sample, volume); });
            }
        }
        const float cones[][3] = {{90.5f, 181.5f, 64}, {0.5f, 1.5f, 1},
                                  {2.5f, 359.5f, 126}, {45.7f, 300.3f, 5},
                                  {10, 20, 100},       {359.49f, 0.51f, 37},
                                  {1e-40f, 3.5f, 127}, {4294967040.0f, 1e9f, 0}};
        for (const auto& c : cones) {
            in_state(state,
                     [&] { entries.set_cone(sample, c[0], c[1], static_cast<int32_t>(c[2])); });
        }
        const float distances[][2] = {{200, 1}, {1e-40f, 5}, {3.3f, 1e30f}};
        for (const auto& d : distances) {
            in_state(state, [&] { entries.set_distances(sample, d[0], d[1]); });
        }
        // Products that round, that are denormal, and denormals that are not
        // once per second.
        const float velocities[][3] = {
            {0.001f, 0.0035f, 1.0f / 3.0f}, {1e-42f, -1e-43f, 0}, {1e-40f, -3e-39f, 1e-38f}};
        for (const auto& v : velocities) {
            in_state(state, [&] { entries.set_velocity_vector(object, v[0], v[1], v[2]); });
        }
        in_state(state, [&] { entries.set_velocity(object, 0.6f, 0.1f, 0.8f, 0.0035f); });
        in_state(state, [&] { entries.set_velocity(object, 1e-20f, 1e-20f, 3.0f, 1e-21f); });
        in_state(state, [&] { entries.set_position(object, 0.3f, -1.7f, 2.25f); });
        in_state(state, [&] { entries.update_position(object, 16.7f); });
        in_state(state, [&] { entries.update_position(object, 1000.0f / 3.0f); });
        in_state(state, [&] {
            entries.set_velocity_vector(object, 0.0007f, -0.0003f, 0.0011f);
            entries.auto_update_position(object, 1);
            entries.start(sample);
            position_service(0);
        });
        std::vector<std::string> calls;
        for (const fake::Call& call : fake::world().log) {
            calls.push_back(described(call));
        }
        entries.release(sample);
        return calls;
    }
};

// DirectSound receives what it receives from a caller in the default state,
// bit for bit, whatever rounding and flushing the caller computes in.
TEST_F(FloatRoundingTest, WhatDirectSoundReceivesIsTheDefaultStatesInAnyRounding) {
    const std::vector<std::string> reference = scene(nullptr);
    ASSERT_GT(reference.size(), 1000u);
    for (const FloatState& state : game_states()) {
        SCOPED_TRACE(state.name);
        const std::vector<std::string> calls = scene(&state);
        ASSERT_EQ(calls.size(), reference.size());
        size_t differing = 0;
        size_t first = calls.size();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] != reference[i]) {
                first = differing++ == 0 ? i : first;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at " << first << ": "
                                 << (first < calls.size()
                                         ? calls[first] + " instead of " + reference[first]
                                         : "");
    }
}

} // namespace
