// Advancing positions from velocities: on request, and every 100 ms for
// objects whose automatic update is on.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class AutoUpdateTest : public SpaceTest {};

TEST_F(AutoUpdateTest, UpdateMovesOnlyFromTheThresholdUp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float dx, dy, dz;
        bool moves;
    } cases[] = {
        {"standing", 0.0f, 0.0f, 0.0f, false},
        {"below on x", 0.00005f, 0.0f, 0.0f, false},
        {"just below on every axis", -0.0000999f, 0.0000999f, 0.0000999f, false},
        {"at the threshold on x", 0.0001f, 0.0f, 0.0f, true},
        {"at the threshold backwards on z", 0.0f, 0.0f, -0.0001f, true},
        // Not a number counts as below.
        {"not a number", nan, 0.0f, 0.0f, false},
        {"not a number beside a mover", nan, 0.001f, 0.0f, true},
        {"infinite", 0.0f, -inf, 0.0f, true},
    };
    fake::FakeListener* listener = hold_listener();
    SAMPLE3D voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    for (OBJECT3D* object : {as_object(&voice), open_listener()}) {
        const std::string device = object->kind == OBJECT_KIND_LISTENER ? listener->name : b3;
        for (const auto& c : cases) {
            set_position(object, 1.0f, 2.0f, 3.0f);
            set_velocity_vector(object, c.dx, c.dy, c.dz);
            fake::world().clear_log();

            update_position(object, 10.0f);

            float x = 0.0f;
            float y = 0.0f;
            float z = 0.0f;
            position(object, &x, &y, &z);
            const Texts calls = fake::world().texts();
            if (!c.moves) {
                EXPECT_TRUE(calls.empty()) << device << ": " << c.name;
                EXPECT_EQ(x, 1.0f) << c.name;
                EXPECT_EQ(y, 2.0f) << c.name;
                EXPECT_EQ(z, 3.0f) << c.name;
                continue;
            }
            ASSERT_EQ(calls.size(), 1u) << device << ": " << c.name;
            EXPECT_EQ(calls[0].rfind(device + ".SetPosition(", 0), 0u) << calls[0];
            EXPECT_FALSE(x == 1.0f && y == 2.0f && z == 3.0f) << c.name;
        }
    }
}

TEST_F(AutoUpdateTest, UpdateAddsVelocityTimesElapsedRoundedOnce) {
    fake::FakeListener* listener = hold_listener();
    OBJECT3D* object = open_listener();
    const struct {
        float position[3];
        float velocity[3];
        float elapsed;
        const char* sent;
    } cases[] = {
        {{1.0f, 2.0f, 3.0f}, {0.002f, 0.0f, -0.01f}, 50.0f, "SetPosition(1.10000002,2,2.5,0)"},
        // The position is stored and sent again even when it does not move.
        {{1.0f, 2.0f, 3.0f}, {0.002f, 0.0f, -0.01f}, 0.0f, "SetPosition(1,2,3,0)"},
        {{1.0f, 2.0f, 3.0f}, {0.002f, 0.0f, -0.01f}, -100.0f, "SetPosition(0.800000012,2,4,0)"},
        // Rounding the product to a float first would give 1.26251841.
        {{1.0f, 0.0f, 0.0f}, {0.00262518344f, 0.0f, 0.0f}, 100.0f, "SetPosition(1.26251829,0,0,0)"},
    };
    for (const auto& c : cases) {
        set_position(object, c.position[0], c.position[1], c.position[2]);
        set_velocity_vector(object, c.velocity[0], c.velocity[1], c.velocity[2]);
        fake::world().clear_log();

        update_position(object, c.elapsed);

        EXPECT_EQ(fake::world().texts(), Texts{listener->name + "." + c.sent});
        float got[3] = {};
        position(object, &got[0], &got[1], &got[2]);
        const auto& sent = fake::world().log.back().args;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(static_cast<double>(got[i]), sent[i]) << "kept what was sent";
        }
    }
}

TEST_F(AutoUpdateTest, NullAndOtherKindsAreLeftAlone) {
    hold_listener();
    SAMPLE3D other = allocated_voice();
    give_3d_buffer(other);
    other.velocity = {1.0f, 1.0f, 1.0f};
    listener_state.velocity = {1.0f, 1.0f, 1.0f};
    for (OBJECT3D* object : {static_cast<OBJECT3D*>(nullptr), as_object(&other)}) {
        other.kind = 7;
        update_position(object, 100.0f);
        auto_update_position(object, 1);
        other.kind = OBJECT_KIND_SAMPLE;
        EXPECT_EQ(other.auto_update, 0);
        EXPECT_EQ(other.position.x, 0.0f);
        EXPECT_EQ(listener_state.auto_update, 0);
        EXPECT_EQ(listener_state.position.x, 0.0f);
        EXPECT_TRUE(fake::world().log.empty());
    }
}

} // namespace
