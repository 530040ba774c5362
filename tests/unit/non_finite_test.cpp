// Values that are not finite never reach DirectSound, which may compute in a
// game's state that traps on them: the provider keeps them as given (the
// getters answer them), leaves out the call DirectSound would have received
// them in, so that it keeps what it had, and traces that. Finite values go
// out as always.

#include <bit>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include <xmmintrin.h>

#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

float from_bits(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

std::string hex(float value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X",
                  static_cast<unsigned>(std::bit_cast<uint32_t>(value)));
    return text;
}

// What DirectSound would have received of a velocity given per millisecond.
float per_second(float value) {
    return value * 1000.0f;
}

struct BadValue {
    const char* name;
    float value;
};
const BadValue bad_values[] = {
    {"quiet NaN", from_bits(0x7FC00000u)},
    {"signalling NaN", from_bits(0x7FA00001u)},
    {"negative quiet NaN with a payload", from_bits(0xFFC12345u)},
    {"+inf", std::numeric_limits<float>::infinity()},
    {"-inf", -std::numeric_limits<float>::infinity()},
};
// Finite, but not per second.
constexpr float OVERFLOWING_VELOCITY = 3e38f;

// One setter of a voice or the listener, with the value under test in one
// place: the call as the fake logs it for a finite value, and the values
// DirectSound would receive.
struct Setter {
    const char* name;
    std::function<void(const EntryTable&, OBJECT3D*, float)> set;
    const char* voice_call;    // null: the listener's only
    const char* listener_call; // null: a voice's only
    std::function<std::vector<float>(float)> sent;
};

const Setter setters[] = {
    {"position",
     [](const EntryTable& e, OBJECT3D* o, float v) { e.set_position(o, v, 0.0f, 1.0f); },
     "SetPosition", "SetPosition",
     [](float v) {
         return std::vector<float>{v, 0.0f, 1.0f};
     }},
    {"velocity vector",
     [](const EntryTable& e, OBJECT3D* o, float v) { e.set_velocity_vector(o, 0.0f, v, 0.0f); },
     "SetVelocity", "SetVelocity",
     [](float v) {
         return std::vector<float>{0.0f, per_second(v), 0.0f};
     }},
    {"velocity's magnitude",
     [](const EntryTable& e, OBJECT3D* o, float v) { e.set_velocity(o, 0.0f, 0.0f, 1.0f, v); },
     "SetVelocity", "SetVelocity",
     [](float v) {
         // The direction times the magnitude: 0 times a NaN or an infinity is a NaN.
         return std::vector<float>{per_second(0.0f * v), per_second(0.0f * v), per_second(v)};
     }},
    {"velocity's direction",
     [](const EntryTable& e, OBJECT3D* o, float v) { e.set_velocity(o, v, 0.0f, 0.0f, 1.0f); },
     "SetVelocity", "SetVelocity",
     [](float v) {
         return std::vector<float>{per_second(v), 0.0f, 0.0f};
     }},
    {"face",
     [](const EntryTable& e, OBJECT3D* o, float v) {
         e.set_orientation(o, 0.0f, 0.0f, v, 0.0f, 1.0f, 0.0f);
     },
     "SetConeOrientation", nullptr,
     [](float v) {
         return std::vector<float>{0.0f, 0.0f, v};
     }},
    {"listener's face",
     [](const EntryTable& e, OBJECT3D* o, float v) {
         e.set_orientation(o, 0.0f, 0.0f, v, 0.0f, 1.0f, 0.0f);
     },
     nullptr, "SetOrientation",
     [](float v) { return std::vector<float>{0.0f, 0.0f, v, 0.0f, 1.0f, 0.0f}; }},
    {"listener's up",
     [](const EntryTable& e, OBJECT3D* o, float v) {
         e.set_orientation(o, 0.0f, 0.0f, 1.0f, v, 1.0f, 0.0f);
     },
     nullptr, "SetOrientation",
     [](float v) { return std::vector<float>{0.0f, 0.0f, 1.0f, v, 1.0f, 0.0f}; }},
};

std::string call_text(const std::string& device, const char* call, const std::vector<float>& sent) {
    std::string text = device + "." + call + "(";
    for (float v : sent) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g,", static_cast<double>(v));
        text += number;
    }
    return text + "0)";
}

std::string left_out_line(const std::string& who, const char* call,
                          const std::vector<float>& sent) {
    std::string line = "sorvane: " + who + ": " + call + "(";
    for (size_t i = 0; i < sent.size(); ++i) {
        line += (i == 0 ? "" : ", ") + hex(sent[i]);
    }
    return line + ") left out: not finite; DirectSound keeps what it had";
}

// What a game's debug build runs with: invalid operation, division by zero
// and overflow unmasked. DirectSound computing in it would trap on these.
constexpr unsigned int GAME_MXCSR =
    0x1F80u & ~(_MM_MASK_INVALID | _MM_MASK_DIV_ZERO | _MM_MASK_OVERFLOW);

class NonFiniteTest : public SpaceTest {
  protected:
    void SetUp() override {
        SpaceTest::SetUp();
        activate_traced();
    }

    void in_game_state(const std::function<void()>& call) {
        const unsigned int before = _mm_getcsr();
        _mm_setcsr(GAME_MXCSR);
        call();
        _mm_setcsr(before);
    }
};

TEST_F(NonFiniteTest, AValueThatIsNotFiniteIsKeptButNeverSent) {
    fake::FakeListener* listener = hold_listener();
    SAMPLE3D* sample = voice_with_data(1000);
    const std::string b3 = fake::world().buffers_3d.back()->name;
    struct Target {
        const char* who;
        OBJECT3D* object;
        std::string device;
        bool voice;
    };
    const Target targets[] = {{"voice 0", as_object(sample), b3, true},
                              {"listener", entries.open_listener(), listener->name, false}};
    for (const Target& target : targets) {
        for (const Setter& setter : setters) {
            const char* call = target.voice ? setter.voice_call : setter.listener_call;
            if (call == nullptr) {
                continue;
            }
            std::vector<BadValue> values(std::begin(bad_values), std::end(bad_values));
            if (std::string(call) == "SetVelocity") {
                values.push_back({"a velocity that overflows per second", OVERFLOWING_VELOCITY});
            }
            for (const BadValue& bad : values) {
                const std::string what =
                    std::string(target.who) + ", " + setter.name + ", " + bad.name;
                fake::world().clear_log();
                fake::host().debug_lines.clear();
                in_game_state([&] { setter.set(entries, target.object, bad.value); });
                EXPECT_EQ(fake::world().texts(), Texts{}) << what;
                EXPECT_EQ(fake::host().debug_lines,
                          Texts{left_out_line(target.who, call, setter.sent(bad.value))})
                    << what;

                // The next finite value goes out as it always did.
                fake::world().clear_log();
                fake::host().debug_lines.clear();
                in_game_state([&] { setter.set(entries, target.object, 2.0f); });
                EXPECT_EQ(fake::world().texts(),
                          Texts{call_text(target.device, call, setter.sent(2.0f))})
                    << what;
                EXPECT_EQ(fake::host().debug_lines, Texts{}) << what;
            }
        }
    }
}

TEST_F(NonFiniteTest, TheGettersAnswerWhatWasGivenBitForBit) {
    hold_listener();
    SAMPLE3D* sample = voice_with_data(1000);
    const float qnan = bad_values[0].value;
    const float snan = bad_values[1].value;
    const float inf = bad_values[3].value;
    for (OBJECT3D* object : {as_object(sample), entries.open_listener()}) {
        in_game_state([&] {
            entries.set_position(object, snan, inf, qnan);
            entries.set_orientation(object, inf, snan, qnan, -inf, snan, qnan);
            entries.set_velocity_vector(object, snan, OVERFLOWING_VELOCITY, -inf);
        });
        float v[12] = {};
        entries.position(object, &v[0], &v[1], &v[2]);
        entries.orientation(object, &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]);
        entries.velocity(object, &v[9], &v[10], &v[11]);
        const float given[12] = {
            snan, inf, qnan, inf, snan, qnan, -inf, snan, qnan, snan, OVERFLOWING_VELOCITY, -inf};
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(hex(v[i]), hex(given[i])) << "output " << i;
        }
    }
    in_game_state([&] { entries.set_distances(sample, snan, -inf); });
    float most = 0.0f;
    float least = 0.0f;
    entries.distances(sample, &most, &least);
    EXPECT_EQ(hex(most), hex(snan));
    EXPECT_EQ(hex(least), hex(-inf));
}

// Of two distances one of which is not finite, the finite one goes out and
// is committed; with neither, nothing is called.
TEST_F(NonFiniteTest, OfTwoDistancesOnlyAFiniteOneIsSent) {
    fake::FakeListener* listener = hold_listener();
    SAMPLE3D* sample = voice_with_data(1000);
    const std::string b3 = fake::world().buffers_3d.back()->name;
    const std::string commit = listener->name + ".CommitDeferredSettings()";
    for (const BadValue& bad : bad_values) {
        const std::string bits = hex(bad.value);
        const struct {
            float most, least;
            Texts calls;
            Texts lines;
        } cases[] = {
            {bad.value,
             2.0f,
             {b3 + ".SetMinDistance(2,1)", commit},
             {"sorvane: voice 0: SetMaxDistance(" + bits +
              ") left out: not finite; DirectSound keeps what it had"}},
            {50.0f,
             bad.value,
             {b3 + ".SetMaxDistance(50,1)", commit},
             {"sorvane: voice 0: SetMinDistance(" + bits +
              ") left out: not finite; DirectSound keeps what it had"}},
            {bad.value,
             bad.value,
             {},
             {"sorvane: voice 0: SetMaxDistance(" + bits +
                  ") left out: not finite; DirectSound keeps what it had",
              "sorvane: voice 0: SetMinDistance(" + bits +
                  ") left out: not finite; DirectSound keeps what it had"}},
            {50.0f, 2.0f, {b3 + ".SetMaxDistance(50,1)", b3 + ".SetMinDistance(2,1)", commit}, {}},
        };
        for (const auto& c : cases) {
            fake::world().clear_log();
            fake::host().debug_lines.clear();
            in_game_state([&] { entries.set_distances(sample, c.most, c.least); });
            EXPECT_EQ(fake::world().texts(), c.calls) << bad.name;
            EXPECT_EQ(fake::host().debug_lines, c.lines) << bad.name;
        }
    }
}

// The position service moves an object to where its velocity takes it;
// where that is not finite it stays, for DirectSound, where it was.
TEST_F(NonFiniteTest, AMoveThatEndsNowhereIsNotSent) {
    hold_listener();
    SAMPLE3D* sample = voice_with_data(1000);
    OBJECT3D* object = as_object(sample);
    entries.set_position(object, 3e38f, 0.0f, 0.0f);
    entries.set_velocity_vector(object, 1e37f, 0.0f, 0.0f);
    fake::world().clear_log();
    fake::host().debug_lines.clear();
    in_game_state([&] { entries.update_position(object, 100.0f); });
    EXPECT_EQ(fake::world().texts(), Texts{});
    EXPECT_EQ(fake::host().debug_lines,
              Texts{"sorvane: voice 0: SetPosition(0x7F800000, 0x00000000, 0x00000000) left out: "
                    "not finite; DirectSound keeps what it had"});
    float x = 0.0f;
    entries.position(object, &x, nullptr, nullptr);
    EXPECT_EQ(hex(x), "0x7F800000") << "kept as the move made it";
}

} // namespace
