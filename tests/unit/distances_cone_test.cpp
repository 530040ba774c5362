// A voice's distances and sound cone: kept in the voice, sent to its 3D
// buffer as deferred settings and committed through the listener.

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// The tests that send settings share one path: give a voice a 3D buffer, call a setter through
// entries, compare the fake world's log with the exact calls expected, then read back through the
// matching getter. The helpers add a count of lock brackets and a state with no listener.
class DistancesConeTest : public SpaceTest {
  protected:
    // Host lock brackets taken so far; a setter's calls share one.
    int lock_brackets() const {
        // This is a running total, so tests take a reading just before the setter and compare the
        // difference.
        return fake::host().lock_calls;
    }

    // No active provider is without its listener; the provider is made to
    // forget it so that the branch for none is reached.
    static void drop_listener() {
        provider_state.listener_3d.store(nullptr);
    }
};

// Five statuses times three rows give fifteen passes, each with its own allocated_voice() call.
// The stored status must change neither the calls sent nor the values kept.
TEST_F(DistancesConeTest, DistancesAreKeptAsPassedAndCommittedTogether) {
    fake::FakeListener* listener = hold_listener();
    // In the expected texts the final 1 is DS3D_DEFERRED: the buffer holds the value back until
    // the listener's CommitDeferredSettings. The rows with max below min show that both numbers go
    // out and are stored unchanged, such as 1 and 5.
    const struct {
        float max;
        float min;
        const char* max_call;
        const char* min_call;
    } cases[] = {
        {.max = 50.0f,
         .min = 2.0f,
         .max_call = "SetMaxDistance(50,1)",
         .min_call = "SetMinDistance(2,1)"},
        // No check of order or range.
        {.max = 1.0f,
         .min = 5.0f,
         .max_call = "SetMaxDistance(1,1)",
         .min_call = "SetMinDistance(5,1)"},
        {.max = -3.0f,
         .min = 0.0f,
         .max_call = "SetMaxDistance(-3,1)",
         .min_call = "SetMinDistance(0,1)"},
    };
    // Every status but free is served alike.
    const uint32_t statuses[] = {0, STATUS_DONE, STATUS_PLAYING, STATUS_STOPPED,
                                 STATUS_PLAYING_EOS_SENT};
    for (uint32_t status : statuses) {
        for (const auto& c : cases) {
            SAMPLE3D& voice = allocated_voice();
            voice.status.store(status);
            const std::string b3 = give_3d_buffer(voice)->name;
            const int brackets = lock_brackets();

            entries.set_distances(&voice, c.max, c.min);

            // The whole list is compared, so order matters: maximum, minimum, then the commit. A
            // commit placed earlier would leave a deferred value waiting.
            EXPECT_EQ(fake::world().texts(), (Texts{b3 + "." + c.max_call, b3 + "." + c.min_call,
                                                    listener->name + ".CommitDeferredSettings()"}))
                << "status " << status;
            EXPECT_EQ(lock_brackets() - brackets, 1) << "one ds_lock around all three";
            float max = 0.0f;
            float min = 0.0f;
            entries.distances(&voice, &max, &min);
            EXPECT_EQ(max, c.max);
            EXPECT_EQ(min, c.min);
        }
    }
}

// A listener is held here, so what keeps the log empty is the missing 3D buffer. The bracket count
// must not move either: with nothing to send, the host lock is not taken.
TEST_F(DistancesConeTest, DistancesOfAVoiceWithNoDataAreKeptButNotSent) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    const int brackets = lock_brackets();
    entries.set_distances(&voice, 50.0f, 2.0f);
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(lock_brackets(), brackets);

    // Each output on its own: a null one is skipped.
    float max = -1.0f;
    // -1 is none of the values stored, so finding it after a call shows that the output was not
    // written.
    float min = -1.0f;
    entries.distances(&voice, &max, nullptr);
    EXPECT_EQ(max, 50.0f);
    EXPECT_EQ(min, -1.0f);
    entries.distances(&voice, nullptr, &min);
    EXPECT_EQ(min, 2.0f);
    entries.distances(&voice, nullptr, nullptr);
}

TEST_F(DistancesConeTest, DistancesWithoutAListenerGoOutImmediately) {
    // A voice can keep its 3D buffer while no listener is held: there is
    // nothing to commit through, so the values go out at once instead.
    SAMPLE3D& voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    drop_listener();
    // This ends the test on failure, since with a listener still held the lines below would
    // exercise the deferred path.
    ASSERT_EQ(provider_state.listener_3d.load(), nullptr);

    entries.set_distances(&voice, 50.0f, 2.0f);

    // The final 0 is DS3D_IMMEDIATE, and no commit follows. Sent as deferred, the values would
    // stay pending with no listener to commit them.
    EXPECT_EQ(fake::world().texts(),
              (Texts{b3 + ".SetMaxDistance(50,0)", b3 + ".SetMinDistance(2,0)"}));
    float max = 0.0f;
    float min = 0.0f;
    entries.distances(&voice, &max, &min);
    EXPECT_EQ(max, 50.0f);
    EXPECT_EQ(min, 2.0f);
}

TEST_F(DistancesConeTest, AFreeVoiceIgnoresDistances) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    give_3d_buffer(voice);
    voice.status.store(STATUS_FREE);
    // Written straight into the fields, because set_distances ignores a free voice. The stored 10
    // and 1, the offered 50 and 2 and the outputs' -1 all differ, so a wrong path shows in the
    // number it leaves.
    voice.max_distance.store(10.0f);
    voice.min_distance.store(1.0f);

    entries.set_distances(&voice, 50.0f, 2.0f);
    float max = -1.0f;
    float min = -1.0f;
    entries.distances(&voice, &max, &min);

    EXPECT_EQ(voice.max_distance.load(), 10.0f);
    EXPECT_EQ(voice.min_distance.load(), 1.0f);
    EXPECT_EQ(max, -1.0f);
    EXPECT_EQ(min, -1.0f);
    EXPECT_TRUE(fake::world().log.empty());
}

// A cone at full outside volume unless the row says otherwise.
struct ConeCase {
    float inner;
    float outer;
    int32_t volume = MAX_LINEAR_VOLUME;
    DWORD inner_sent;
    DWORD outer_sent;
    // Hundredths of a decibel, as DirectSound takes volumes: 0 is full and -10000 is silence.
    LONG volume_sent = 0;
    int32_t volume_kept = MAX_LINEAR_VOLUME;
};

// The sent volumes agree with 2000 * log10(volume / 127), rounded to nearest: 64 gives -595.2 and
// so -595, 100 gives -207.6 and so -208. Zero has no logarithm and goes as -10000. For angles,
// -0.4 rounds to 0 and is accepted, while -1 is out of range; 4294967040 is the largest float
// below 2^32 and goes as itself, while 2^32 becomes 0xFFFFFFFF.
const ConeCase cone_cases[] = {
    {.inner = 30.0f,
     .outer = 90.0f,
     .volume = 64,
     .inner_sent = 30,
     .outer_sent = 90,
     .volume_sent = -595,
     .volume_kept = 64},
    {.inner = 360.0f, .outer = 360.0f, .inner_sent = 360, .outer_sent = 360},
    {.inner = 0.0f,
     .outer = 45.0f,
     .volume = 126,
     .inner_sent = 0,
     .outer_sent = 45,
     .volume_sent = -7,
     .volume_kept = 126},
    {.inner = 0.0f,
     .outer = 45.0f,
     .volume = 100,
     .inner_sent = 0,
     .outer_sent = 45,
     .volume_sent = -208,
     .volume_kept = 100},
    {.inner = 0.0f,
     .outer = 45.0f,
     .volume = 1,
     .inner_sent = 0,
     .outer_sent = 45,
     .volume_sent = -4208,
     .volume_kept = 1},
    {.inner = 0.0f,
     .outer = 45.0f,
     .volume = 0,
     .inner_sent = 0,
     .outer_sent = 45,
     .volume_sent = -10000,
     .volume_kept = 0},
    // Clamped into 0..127, and the clamped value is kept.
    {.inner = 0.0f,
     .outer = 45.0f,
     .volume = 200,
     .inner_sent = 0,
     .outer_sent = 45,
     .volume_sent = 0,
     .volume_kept = MAX_LINEAR_VOLUME},
    {.inner = 0.0f,
     .outer = 45.0f,
     .volume = -5,
     .inner_sent = 0,
     .outer_sent = 45,
     .volume_sent = -10000,
     .volume_kept = 0},
    // Whole degrees, halves to the even neighbour.
    {.inner = 90.5f, .outer = 181.5f, .inner_sent = 90, .outer_sent = 182},
    {.inner = 0.5f, .outer = 1.5f, .inner_sent = 0, .outer_sent = 2},
    {.inner = 2.5f, .outer = 3.49f, .inner_sent = 2, .outer_sent = 3},
    {.inner = 44.51f, .outer = 359.5f, .inner_sent = 45, .outer_sent = 360},
    {.inner = -0.4f, .outer = 0.49f, .inner_sent = 0, .outer_sent = 0},
    // Angles the cone cannot take go as whole unsigned degrees where they
    // are some, else as one DirectSound refuses.
    {.inner = 3.0e9f, .outer = 4294967040.0f, .inner_sent = 3000000000u, .outer_sent = 4294967040u},
    {.inner = 2147483648.0f,
     .outer = 4294967296.0f,
     .inner_sent = 2147483648u,
     .outer_sent = 0xFFFFFFFFu},
    {.inner = -1.0f, .outer = -3.0e9f, .inner_sent = 0xFFFFFFFFu, .outer_sent = 0xFFFFFFFFu},
    {.inner = std::numeric_limits<float>::quiet_NaN(),
     .outer = std::numeric_limits<float>::infinity(),
     .inner_sent = 0xFFFFFFFFu,
     .outer_sent = 0xFFFFFFFFu},
    {.inner = -std::numeric_limits<float>::infinity(),
     .outer = 10.0f,
     .inner_sent = 0xFFFFFFFFu,
     .outer_sent = 10},
};

TEST_F(DistancesConeTest, ConeIsRoundedClampedAndCommittedTogether) {
    fake::FakeListener* listener = hold_listener();
    for (const ConeCase& c : cone_cases) {
        SAMPLE3D& voice = allocated_voice();
        const std::string b3 = give_3d_buffer(voice)->name;
        const std::string what = std::to_string(c.inner) + "/" + std::to_string(c.outer) + "/" +
                                 std::to_string(c.volume);
        const int brackets = lock_brackets();

        entries.set_cone(&voice, c.inner, c.outer, c.volume);

        // The angles print in decimal, so 0xFFFFFFFF is expected as 4294967295. Both settings are
        // deferred and the one commit comes last, so the listener applies angles and volume
        // together.
        EXPECT_EQ(fake::world().texts(),
                  (Texts{b3 + ".SetConeAngles(" + std::to_string(c.inner_sent) + "," +
                             std::to_string(c.outer_sent) + ",1)",
                         b3 + ".SetConeOutsideVolume(" + std::to_string(c.volume_sent) + ",1)",
                         listener->name + ".CommitDeferredSettings()"}))
            << what;
        EXPECT_EQ(lock_brackets() - brackets, 1) << what;
        float inner = 0.0f;
        float outer = 0.0f;
        int32_t volume = 0;
        entries.cone(&voice, &inner, &outer, &volume);
        // Bit for bit, so that a NaN reads back as the NaN it was.
        EXPECT_EQ(std::bit_cast<uint32_t>(inner), std::bit_cast<uint32_t>(c.inner))
            << what << ": angles read back as set";
        EXPECT_EQ(std::bit_cast<uint32_t>(outer), std::bit_cast<uint32_t>(c.outer)) << what;
        // Unlike the angles, which are kept unrounded, the volume is kept after clamping: 200
        // passed reads back as 127.
        EXPECT_EQ(volume, c.volume_kept) << what;
    }
}

TEST_F(DistancesConeTest, ConeOfAVoiceWithNoDataIsKeptUnclampedAndNotSent) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    const int brackets = lock_brackets();
    // A voice with a 3D buffer keeps this same 200 as 127. Clamping therefore belongs to the
    // sending step, and moving it ahead of the store would change what the getter answers here.
    entries.set_cone(&voice, 90.5f, 181.5f, 200);
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(lock_brackets(), brackets);

    float inner = -1.0f;
    float outer = -1.0f;
    int32_t volume = -1;
    entries.cone(&voice, &inner, nullptr, nullptr);
    EXPECT_EQ(inner, 90.5f);
    EXPECT_EQ(outer, -1.0f);
    EXPECT_EQ(volume, -1);
    entries.cone(&voice, nullptr, &outer, &volume);
    EXPECT_EQ(outer, 181.5f);
    EXPECT_EQ(volume, 200);
    entries.cone(&voice, nullptr, nullptr, nullptr);
}

TEST_F(DistancesConeTest, ConeWithoutAListenerGoesOutImmediately) {
    SAMPLE3D& voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    drop_listener();
    ASSERT_EQ(provider_state.listener_3d.load(), nullptr);

    // The volume of 200 is sent as 0, which is full, and kept as 127, so the clamp depends on
    // having a buffer and not on having a listener.
    entries.set_cone(&voice, 30.0f, 90.0f, 200);

    EXPECT_EQ(fake::world().texts(),
              (Texts{b3 + ".SetConeAngles(30,90,0)", b3 + ".SetConeOutsideVolume(0,0)"}));
    int32_t volume = 0;
    entries.cone(&voice, nullptr, nullptr, &volume);
    EXPECT_EQ(volume, MAX_LINEAR_VOLUME);
}

TEST_F(DistancesConeTest, AFreeVoiceIgnoresTheCone) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    give_3d_buffer(voice);
    // Freed after the buffer is attached, so the cone has somewhere to go and the status has to
    // hold it back.
    voice.status.store(STATUS_FREE);
    voice.cone_inner_angle.store(10.0f);
    voice.cone_outer_angle.store(20.0f);
    voice.cone_outside_volume.store(30);

    entries.set_cone(&voice, 30.0f, 90.0f, 64);
    float inner = -1.0f;
    float outer = -1.0f;
    int32_t volume = -1;
    entries.cone(&voice, &inner, &outer, &volume);

    // The fields are read directly, because the getter also leaves a free voice alone and would
    // not show them.
    EXPECT_EQ(voice.cone_inner_angle.load(), 10.0f);
    EXPECT_EQ(voice.cone_outer_angle.load(), 20.0f);
    EXPECT_EQ(voice.cone_outside_volume.load(), 30);
    EXPECT_EQ(inner, -1.0f);
    EXPECT_EQ(outer, -1.0f);
    EXPECT_EQ(volume, -1);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(DistancesConeTest, ANullHandleIsLeftAloneLikeAFreeVoice) {
    hold_listener();
    entries.set_distances(nullptr, 50.0f, 2.0f);
    entries.set_cone(nullptr, 30.0f, 90.0f, 64);
    // Both getters share a and b, since neither is to write them; one check for -1 covers both
    // calls.
    float a = -1.0f;
    float b = -1.0f;
    int32_t v = -1;
    entries.distances(nullptr, &a, &b);
    entries.cone(nullptr, &a, &b, &v);
    EXPECT_EQ(a, -1.0f);
    EXPECT_EQ(b, -1.0f);
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(fake::world().log.empty());
}

} // namespace
