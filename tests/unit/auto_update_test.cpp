// Advancing positions from velocities: on request, and every 100 ms for
// objects whose automatic update is on.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/play.h"
#include "engine/slots.h"
#include "entries/activation.h"
#include "entries/playback.h"
#include "entries/sample_data.h"
#include "entries/sample_handles.h"
#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class AutoUpdateTest : public SpaceTest {
  protected:
    void SetUp() override {
        SpaceTest::SetUp();
        activate = audio<decltype(&Y3D_activate)>("Y3D_activate");
    }

    // The handle of the started timer with the position service's period.
    static uint32_t position_timer() {
        const auto& timers = fake::host().timers;
        for (size_t i = 0; i < timers.size(); ++i) {
            if (timers[i].period_us == 100000 && timers[i].started && !timers[i].released) {
                return static_cast<uint32_t>(i + 1);
            }
        }
        return 0;
    }

    void tick() {
        const uint32_t timer = position_timer();
        ASSERT_NE(timer, 0u) << "no position timer running";
        fake::fire_timer(timer);
    }

    // A slot of the active provider, playing or not as the test says, with a
    // 3D buffer and a velocity.
    SAMPLE3D* moving_slot(int index, uint32_t status, float dx) {
        SAMPLE3D* slot = &slot_table[index];
        give_3d_buffer(*slot);
        slot->status.store(status);
        set_velocity_vector(as_object(slot), dx, 0.0f, 0.0f);
        auto_update_position(as_object(slot), 1);
        fake::world().clear_log();
        return slot;
    }

    decltype(&Y3D_activate) activate = nullptr;
};

float x_of(OBJECT3D* object, SpaceTest& t) {
    float x = 0.0f;
    t.position(object, &x, nullptr, nullptr);
    return x;
}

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
    SAMPLE3D& voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    for (OBJECT3D* object : {as_object(&voice), open_listener()}) {
        const std::string device =
            object->kind.load() == OBJECT_KIND_LISTENER ? listener->name : b3;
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
    SAMPLE3D& other = allocated_voice();
    give_3d_buffer(other);
    other.velocity = {1.0f, 1.0f, 1.0f};
    listener_state.velocity = {1.0f, 1.0f, 1.0f};
    for (OBJECT3D* object : {static_cast<OBJECT3D*>(nullptr), as_object(&other)}) {
        other.kind.store(7);
        update_position(object, 100.0f);
        auto_update_position(object, 1);
        other.kind.store(OBJECT_KIND_SAMPLE);
        EXPECT_EQ(other.auto_update.load(), 0);
        EXPECT_EQ(other.position.x.load(), 0.0f);
        EXPECT_EQ(listener_state.auto_update.load(), 0);
        EXPECT_EQ(listener_state.position.x.load(), 0.0f);
        EXPECT_TRUE(fake::world().log.empty());
    }
}

TEST_F(AutoUpdateTest, ServiceMovesPlayingAndStoppedVoicesOnly) {
    ASSERT_EQ(activate(1), 0);
    const struct {
        const char* name;
        uint32_t status;
        int32_t flag;
        bool moves;
    } cases[] = {
        {"playing", STATUS_PLAYING, 1, true},
        {"stopped", STATUS_STOPPED, 1, true},
        {"any nonzero flag", STATUS_PLAYING, -3, true},
        {"end reported", STATUS_PLAYING_EOS_SENT, 1, false},
        {"done", STATUS_DONE, 1, false},
        {"free", STATUS_FREE, 1, false},
        {"playing without the flag", STATUS_PLAYING, 0, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SAMPLE3D* slot = moving_slot(index++, c.status, 0.01f);
        auto_update_position(as_object(slot), c.flag);
    }
    fake::world().clear_log();

    for (int ticks = 1; ticks <= 3; ++ticks) {
        tick();
        index = 0;
        for (const auto& c : cases) {
            // 0.01 units a millisecond for 100 ms is one unit a tick.
            EXPECT_EQ(x_of(as_object(&slot_table[index++]), *this),
                      c.moves ? static_cast<float>(ticks) : 0.0f)
                << c.name << " after " << ticks << " ticks";
        }
    }
    EXPECT_EQ(activate(0), 0);
}

TEST_F(AutoUpdateTest, ServiceMovesTheListenerAfterEveryVoice) {
    ASSERT_EQ(activate(1), 0);
    // Given their buffers last slot first, so that call order is not creation order.
    SAMPLE3D* last = moving_slot(MAX_SLOTS - 1, STATUS_PLAYING, 0.01f);
    SAMPLE3D* first = moving_slot(0, STATUS_PLAYING, 0.01f);
    set_velocity_vector(open_listener(), 0.0f, 0.02f, 0.0f);
    auto_update_position(open_listener(), 1);
    fake::world().clear_log();

    tick();

    EXPECT_EQ(fake::world().texts(),
              (Texts{fake::buffer_3d_of(first->buffer_3d.load())->name + ".SetPosition(1,0,0,0)",
                     fake::buffer_3d_of(last->buffer_3d.load())->name + ".SetPosition(1,0,0,0)",
                     "listener.SetPosition(0,2,0,0)"}));
    EXPECT_EQ(activate(0), 0);
}

TEST_F(AutoUpdateTest, ReallocationSwitchesAutoUpdateOff) {
    ASSERT_EQ(activate(1), 0);
    auto allocate =
        audio<decltype(&Y3D_allocate_3D_sample_handle)>("Y3D_allocate_3D_sample_handle");
    auto release = audio<decltype(&Y3D_release_3D_sample_handle)>("Y3D_release_3D_sample_handle");
    auto start = audio<decltype(&Y3D_start_3D_sample)>("Y3D_start_3D_sample");
    SAMPLE3D* voice = allocate();
    ASSERT_NE(voice, nullptr);
    give_3d_buffer(*voice);
    auto_update_position(as_object(voice), 1);
    release(voice);
    ASSERT_EQ(allocate(), voice);

    give_data(*voice);
    start(voice);
    ASSERT_EQ(voice->status.load(), STATUS_PLAYING);
    set_velocity_vector(as_object(voice), 0.01f, 0.0f, 0.0f);
    tick();
    EXPECT_EQ(x_of(as_object(voice), *this), 0.0f) << "off after the new allocation";

    auto_update_position(as_object(voice), 1);
    tick();
    EXPECT_EQ(x_of(as_object(voice), *this), 1.0f) << "on again when asked";
    EXPECT_EQ(activate(0), 0);
}

TEST_F(AutoUpdateTest, NewDataSwitchesAutoUpdateOff) {
    ASSERT_EQ(activate(1), 0);
    auto allocate =
        audio<decltype(&Y3D_allocate_3D_sample_handle)>("Y3D_allocate_3D_sample_handle");
    auto bind = audio<decltype(&Y3D_set_3D_sample_data)>("Y3D_set_3D_sample_data");
    auto start = audio<decltype(&Y3D_start_3D_sample)>("Y3D_start_3D_sample");
    static const int16_t pcm[40000] = {};
    const SAMPLE_INFO info = {SAMPLE_FORMAT_PCM, pcm, sizeof pcm, 22050, 16, 1};
    SAMPLE3D* voice = allocate();
    ASSERT_EQ(bind(voice, &info), 1);
    auto_update_position(as_object(voice), 1);
    start(voice);
    set_velocity_vector(as_object(voice), 0.01f, 0.0f, 0.0f);
    tick();
    ASSERT_EQ(x_of(as_object(voice), *this), 1.0f);

    // Binding keeps the position but resets the velocity and the flag.
    ASSERT_EQ(bind(voice, &info), 1);
    start(voice);
    ASSERT_EQ(voice->status.load(), STATUS_PLAYING);
    set_velocity_vector(as_object(voice), 0.01f, 0.0f, 0.0f);
    tick();
    EXPECT_EQ(x_of(as_object(voice), *this), 1.0f) << "off after new data";
    EXPECT_EQ(activate(0), 0);
}

TEST_F(AutoUpdateTest, ListenerKeepsItsFlagAcrossDeactivation) {
    ASSERT_EQ(activate(1), 0);
    auto_update_position(open_listener(), 1);
    ASSERT_EQ(activate(0), 0);
    ASSERT_EQ(activate(1), 0);

    // Activation reset the velocity, not the flag.
    set_velocity_vector(open_listener(), 0.0f, 0.0f, 0.05f);
    tick();
    float z = 0.0f;
    position(open_listener(), nullptr, nullptr, &z);
    EXPECT_EQ(z, 5.0f);
    EXPECT_EQ(activate(0), 0);
}

} // namespace
