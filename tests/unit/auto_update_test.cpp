// Advancing positions from velocities: on request, and every 100 ms for
// objects whose automatic update is on.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/slots.h"
#include "entries/sample_data.h"
#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Time passes here only as a test says: through the elapsed milliseconds given to update_position,
// or through position_tick, which stands for 100 ms. Velocities are therefore units per
// millisecond, and 0.01 moves an object one unit a tick.
class AutoUpdateTest : public SpaceTest {
  protected:
    // An allocated voice, playing or not as the test says, with a 3D buffer
    // and a velocity.
    SAMPLE3D* moving_voice(SAMPLE3D* slot, uint32_t status, float dx) {
        give_3d_buffer(*slot);
        // Written straight into the slot, so a case can have a status such as free or done without
        // playing the voice to reach it. The service is then judged on the status alone.
        slot->status.store(status);
        entries.set_velocity_vector(as_object(slot), dx, 0.0f, 0.0f);
        entries.auto_update_position(as_object(slot), 1);
        fake::world().clear_log();
        return slot;
    }

    float x_of(OBJECT3D* object) const {
        float x = 0.0f;
        entries.position(object, &x, nullptr, nullptr);
        return x;
    }
};

TEST_F(AutoUpdateTest, UpdateMovesOnlyFromTheThresholdUp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float dx = 0.0f, dy = 0.0f, dz = 0.0f;
        bool moves;
        bool sent = moves; // a position that is not finite is kept from DirectSound
    } cases[] = {
        {.name = "standing", .moves = false},
        {.name = "below on x", .dx = 0.00005f, .moves = false},
        {.name = "just below on every axis",
         .dx = -0.0000999f,
         .dy = 0.0000999f,
         .dz = 0.0000999f,
         .moves = false},
        {.name = "at the threshold on x", .dx = 0.0001f, .moves = true},
        {.name = "at the threshold backwards on z", .dz = -0.0001f, .moves = true},
        // Not a number counts as below.
        {.name = "not a number", .dx = nan, .moves = false},
        {.name = "not a number beside a mover",
         .dx = nan,
         .dy = 0.001f,
         .moves = true,
         .sent = false},
        {.name = "infinite", .dy = -inf, .moves = true, .sent = false},
    };
    fake::FakeListener* listener = hold_listener();
    SAMPLE3D& voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    // Voice and listener go through the same cases, since both are moved by the same entry; only
    // the device object expected in the log differs.
    for (OBJECT3D* object : {as_object(&voice), entries.open_listener()}) {
        const std::string device =
            object->kind.load() == OBJECT_KIND_LISTENER ? listener->name : b3;
        for (const auto& c : cases) {
            entries.set_position(object, 1.0f, 2.0f, 3.0f);
            entries.set_velocity_vector(object, c.dx, c.dy, c.dz);
            // Setting the position and velocity may log calls of its own. Clearing here leaves
            // just what the update sends.
            fake::world().clear_log();

            // Ten milliseconds at the threshold speed add 0.001, so x goes from 1 to about 1.001,
            // a step a float near 1 can easily show.
            entries.update_position(object, 10.0f);

            float x = 0.0f;
            float y = 0.0f;
            float z = 0.0f;
            entries.position(object, &x, &y, &z);
            const Texts calls = fake::world().texts();
            if (!c.moves) {
                EXPECT_TRUE(calls.empty()) << device << ": " << c.name;
                EXPECT_EQ(x, 1.0f) << c.name;
                EXPECT_EQ(y, 2.0f) << c.name;
                EXPECT_EQ(z, 3.0f) << c.name;
                continue;
            }
            // Written as a negated equality so that it also holds for a stored value that is not a
            // number, which equals nothing. The new position is kept in the object even where it
            // is withheld from DirectSound.
            EXPECT_FALSE(x == 1.0f && y == 2.0f && z == 3.0f) << c.name;
            if (!c.sent) {
                EXPECT_TRUE(calls.empty()) << device << ": " << c.name;
                continue;
            }
            ASSERT_EQ(calls.size(), 1u) << device << ": " << c.name;
            // Finding the text at position 0 means the call starts with it. The coordinates are
            // left to the next test.
            EXPECT_EQ(calls[0].rfind(device + ".SetPosition(", 0), 0u) << calls[0];
        }
    }
}

// The sum is rounded to a float once, at the end. In the first case x is 1 + 0.002 * 50, logged as
// 1.10000002, and z is 3 - 0.01 * 50 = 2.5. The threshold looks at the velocity and not at the
// distance covered, which is why an elapsed time of 0 still sends the position.
TEST_F(AutoUpdateTest, UpdateAddsVelocityTimesElapsedRoundedOnce) {
    fake::FakeListener* listener = hold_listener();
    OBJECT3D* object = entries.open_listener();
    const struct {
        float position[3];
        float velocity[3];
        float elapsed;
        const char* sent;
    } cases[] = {
        {.position = {1.0f, 2.0f, 3.0f},
         .velocity = {0.002f, 0.0f, -0.01f},
         .elapsed = 50.0f,
         .sent = "SetPosition(1.10000002,2,2.5,0)"},
        // The position is stored and sent again even when it does not move.
        {.position = {1.0f, 2.0f, 3.0f},
         .velocity = {0.002f, 0.0f, -0.01f},
         .elapsed = 0.0f,
         .sent = "SetPosition(1,2,3,0)"},
        {.position = {1.0f, 2.0f, 3.0f},
         .velocity = {0.002f, 0.0f, -0.01f},
         .elapsed = -100.0f,
         .sent = "SetPosition(0.800000012,2,4,0)"},
        // Rounding the product to a float first would give 1.26251841.
        {.position = {1.0f, 0.0f, 0.0f},
         .velocity = {0.00262518344f, 0.0f, 0.0f},
         .elapsed = 100.0f,
         .sent = "SetPosition(1.26251829,0,0,0)"},
    };
    for (const auto& c : cases) {
        entries.set_position(object, c.position[0], c.position[1], c.position[2]);
        entries.set_velocity_vector(object, c.velocity[0], c.velocity[1], c.velocity[2]);
        fake::world().clear_log();

        entries.update_position(object, c.elapsed);

        EXPECT_EQ(fake::world().texts(), Texts{listener->name + "." + c.sent});
        float got[3] = {};
        entries.position(object, &got[0], &got[1], &got[2]);
        const auto& sent = fake::world().log.back().args;
        for (int i = 0; i < 3; ++i) {
            // Widening a float to double is exact, so this compares the values without any
            // tolerance.
            EXPECT_EQ(static_cast<double>(got[i]), sent[i]) << "kept what was sent";
        }
    }
}

TEST_F(AutoUpdateTest, NullAndOtherKindsAreLeftAlone) {
    hold_listener();
    SAMPLE3D& other = allocated_voice();
    give_3d_buffer(other);
    // Velocities are written directly to keep the log empty, as it is not cleared again before the
    // loop checks it. At 1 unit per millisecond an update of 100 ms would move either object by
    // 100, so a position still at 0 shows that the call was turned away.
    other.velocity = {1.0f, 1.0f, 1.0f};
    listener_state.velocity = {1.0f, 1.0f, 1.0f};
    for (OBJECT3D* object : {static_cast<OBJECT3D*>(nullptr), as_object(&other)}) {
        // A kind that is neither sample nor listener. It is put back after the calls, before the
        // checks.
        other.kind.store(7);
        entries.update_position(object, 100.0f);
        entries.auto_update_position(object, 1);
        other.kind.store(OBJECT_KIND_SAMPLE);
        EXPECT_EQ(other.auto_update.load(), 0);
        EXPECT_EQ(other.position.x.load(), 0.0f);
        EXPECT_EQ(listener_state.auto_update.load(), 0);
        EXPECT_EQ(listener_state.position.x.load(), 0.0f);
        EXPECT_TRUE(fake::world().log.empty());
    }
}

TEST_F(AutoUpdateTest, ServiceMovesPlayingAndStoppedVoicesOnly) {
    const struct {
        const char* name;
        uint32_t status;
        int32_t flag;
        bool moves;
        bool sent = moves; // a position that is not finite is kept from DirectSound
    } cases[] = {
        {.name = "playing", .status = STATUS_PLAYING, .flag = 1, .moves = true},
        {.name = "stopped", .status = STATUS_STOPPED, .flag = 1, .moves = true},
        {.name = "any nonzero flag", .status = STATUS_PLAYING, .flag = -3, .moves = true},
        {.name = "end reported", .status = STATUS_PLAYING_EOS_SENT, .flag = 1, .moves = false},
        {.name = "done", .status = STATUS_DONE, .flag = 1, .moves = false},
        {.name = "free", .status = STATUS_FREE, .flag = 1, .moves = false},
        {.name = "playing without the flag", .status = STATUS_PLAYING, .flag = 0, .moves = false},
    };
    // All allocated first, in slot order: the free case frees its voice.
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The cases are matched to slots by index, so each allocation must return the next slot in
        // the table.
        ASSERT_EQ(&allocated_voice(), &slot_table[i]);
    }
    int index = 0;
    for (const auto& c : cases) {
        SAMPLE3D* slot = moving_voice(&slot_table[index++], c.status, 0.01f);
        // Replaces the flag of 1 that moving_voice set with the one the case asks for.
        entries.auto_update_position(as_object(slot), c.flag);
    }
    fake::world().clear_log();

    for (int ticks = 1; ticks <= 3; ++ticks) {
        position_tick();
        index = 0;
        // Exact equality works because 0.01f * 100 is so close to 1 that each sum rounds to a
        // whole number: 1, 2, then 3.
        for (const auto& c : cases) {
            // 0.01 units a millisecond for 100 ms is one unit a tick.
            EXPECT_EQ(x_of(as_object(&slot_table[index++])),
                      c.moves ? static_cast<float>(ticks) : 0.0f)
                << c.name << " after " << ticks << " ticks";
        }
    }
    EXPECT_EQ(entries.activate(0), 0);
}

TEST_F(AutoUpdateTest, ServiceMovesTheListenerAfterEveryVoice) {
    // Given their buffers last slot first, so that call order is not creation
    // order; the voices between have no buffer and do not move.
    SAMPLE3D* first = &allocated_voice();
    // Fills every slot between the first and the last, 62 of them in a table of 64, so that the
    // next allocation gets the last one.
    for (int i = 1; i < MAX_SLOTS - 1; ++i) {
        allocated_voice();
    }
    SAMPLE3D* last = moving_voice(&allocated_voice(), STATUS_PLAYING, 0.01f);
    ASSERT_EQ(last, &slot_table[MAX_SLOTS - 1]);
    moving_voice(first, STATUS_PLAYING, 0.01f);
    entries.set_velocity_vector(entries.open_listener(), 0.0f, 0.02f, 0.0f);
    entries.auto_update_position(entries.open_listener(), 1);
    fake::world().clear_log();

    position_tick();

    // The whole log is compared, so the order counts: voices by slot, then the listener. Its y is
    // 0.02 * 100 = 2.
    EXPECT_EQ(fake::world().texts(),
              (Texts{fake::buffer_3d_of(first->buffer_3d.load())->name + ".SetPosition(1,0,0,0)",
                     fake::buffer_3d_of(last->buffer_3d.load())->name + ".SetPosition(1,0,0,0)",
                     "listener.SetPosition(0,2,0,0)"}));
    EXPECT_EQ(entries.activate(0), 0);
}

TEST_F(AutoUpdateTest, ReallocationSwitchesAutoUpdateOff) {
    SAMPLE3D* voice = entries.allocate();
    ASSERT_NE(voice, nullptr);
    give_3d_buffer(*voice);
    entries.auto_update_position(as_object(voice), 1);
    entries.release(voice);
    // Getting the same slot back is essential: a different one would never have had the flag on,
    // and the test would prove nothing.
    ASSERT_EQ(entries.allocate(), voice);

    give_data(*voice);
    // The service passes over a voice that is neither playing nor stopped, so it must be started
    // for the flag to be the only thing holding it still.
    entries.start(voice);
    ASSERT_EQ(voice->status.load(), STATUS_PLAYING);
    entries.set_velocity_vector(as_object(voice), 0.01f, 0.0f, 0.0f);
    position_tick();
    EXPECT_EQ(x_of(as_object(voice)), 0.0f) << "off after the new allocation";

    // The counterpart to the check above: with the flag as the only change, the same voice now
    // moves, so neither its status nor its velocity had kept it at 0.
    entries.auto_update_position(as_object(voice), 1);
    position_tick();
    EXPECT_EQ(x_of(as_object(voice)), 1.0f) << "on again when asked";
    EXPECT_EQ(entries.activate(0), 0);
}

TEST_F(AutoUpdateTest, NewDataSwitchesAutoUpdateOff) {
    static const int16_t pcm[40000] = {};
    const SAMPLE_INFO info = {SAMPLE_FORMAT_PCM, pcm, sizeof pcm, 22050, 16, 1};
    SAMPLE3D* voice = entries.allocate();
    ASSERT_EQ(entries.set_data(voice, &info), 1);
    entries.auto_update_position(as_object(voice), 1);
    entries.start(voice);
    entries.set_velocity_vector(as_object(voice), 0.01f, 0.0f, 0.0f);
    position_tick();
    ASSERT_EQ(x_of(as_object(voice)), 1.0f);

    // Binding keeps the position but resets the velocity and the flag.
    ASSERT_EQ(entries.set_data(voice, &info), 1);
    // Binding leaves the voice done with no velocity, and either would keep it still whatever the
    // flag says. Both are restored, so x staying at 1 instead of reaching 2 can only come from the
    // flag.
    entries.start(voice);
    ASSERT_EQ(voice->status.load(), STATUS_PLAYING);
    entries.set_velocity_vector(as_object(voice), 0.01f, 0.0f, 0.0f);
    position_tick();
    EXPECT_EQ(x_of(as_object(voice)), 1.0f) << "off after new data";
    EXPECT_EQ(entries.activate(0), 0);
}

// Unlike a voice's flag, which a new allocation or new data clears, the listener's outlasts a
// deactivation and the activation after it. The flag is set once, before both, and one tick at
// 0.05 then takes z to 5.
TEST_F(AutoUpdateTest, ListenerKeepsItsFlagAcrossDeactivation) {
    entries.auto_update_position(entries.open_listener(), 1);
    ASSERT_EQ(entries.activate(0), 0);
    ASSERT_EQ(entries.activate(1), 0);

    // Activation reset the velocity, not the flag.
    entries.set_velocity_vector(entries.open_listener(), 0.0f, 0.0f, 0.05f);
    position_tick();
    float z = 0.0f;
    entries.position(entries.open_listener(), nullptr, nullptr, &z);
    EXPECT_EQ(z, 5.0f);
    EXPECT_EQ(entries.activate(0), 0);
}

} // namespace
