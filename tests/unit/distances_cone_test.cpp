// A voice's distances and sound cone: kept in the voice, sent to its 3D
// buffer as deferred settings and committed through the listener.

#include <bit>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/space_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class DistancesConeTest : public SpaceTest {
  protected:
    // Host lock brackets taken so far; a setter's calls share one.
    int lock_brackets() const {
        return fake::host().lock_calls;
    }
};

TEST_F(DistancesConeTest, DistancesAreKeptAsPassedAndCommittedTogether) {
    fake::FakeListener* listener = hold_listener();
    const struct {
        float max;
        float min;
        const char* max_call;
        const char* min_call;
    } cases[] = {
        {50.0f, 2.0f, "SetMaxDistance(50,1)", "SetMinDistance(2,1)"},
        // No check of order or range.
        {1.0f, 5.0f, "SetMaxDistance(1,1)", "SetMinDistance(5,1)"},
        {-3.0f, 0.0f, "SetMaxDistance(-3,1)", "SetMinDistance(0,1)"},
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

            set_distances(&voice, c.max, c.min);

            EXPECT_EQ(fake::world().texts(), (Texts{b3 + "." + c.max_call, b3 + "." + c.min_call,
                                                    listener->name + ".CommitDeferredSettings()"}))
                << "status " << status;
            EXPECT_EQ(lock_brackets() - brackets, 1) << "one ds_lock around all three";
            float max = 0.0f;
            float min = 0.0f;
            distances(&voice, &max, &min);
            EXPECT_EQ(max, c.max);
            EXPECT_EQ(min, c.min);
        }
    }
}

TEST_F(DistancesConeTest, DistancesOfAVoiceWithNoDataAreKeptButNotSent) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    const int brackets = lock_brackets();
    set_distances(&voice, 50.0f, 2.0f);
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(lock_brackets(), brackets);

    // Each output on its own: a null one is skipped.
    float max = -1.0f;
    float min = -1.0f;
    distances(&voice, &max, nullptr);
    EXPECT_EQ(max, 50.0f);
    EXPECT_EQ(min, -1.0f);
    distances(&voice, nullptr, &min);
    EXPECT_EQ(min, 2.0f);
    distances(&voice, nullptr, nullptr);
}

TEST_F(DistancesConeTest, DistancesWithoutAListenerGoOutImmediately) {
    // A voice can keep its 3D buffer while no listener is held: there is
    // nothing to commit through, so the values go out at once instead.
    SAMPLE3D& voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    ASSERT_EQ(provider_state.listener_3d.load(), nullptr);

    set_distances(&voice, 50.0f, 2.0f);

    EXPECT_EQ(fake::world().texts(),
              (Texts{b3 + ".SetMaxDistance(50,0)", b3 + ".SetMinDistance(2,0)"}));
    float max = 0.0f;
    float min = 0.0f;
    distances(&voice, &max, &min);
    EXPECT_EQ(max, 50.0f);
    EXPECT_EQ(min, 2.0f);
}

TEST_F(DistancesConeTest, AFreeVoiceIgnoresDistances) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    give_3d_buffer(voice);
    voice.status.store(STATUS_FREE);
    voice.max_distance.store(10.0f);
    voice.min_distance.store(1.0f);

    set_distances(&voice, 50.0f, 2.0f);
    float max = -1.0f;
    float min = -1.0f;
    distances(&voice, &max, &min);

    EXPECT_EQ(voice.max_distance.load(), 10.0f);
    EXPECT_EQ(voice.min_distance.load(), 1.0f);
    EXPECT_EQ(max, -1.0f);
    EXPECT_EQ(min, -1.0f);
    EXPECT_TRUE(fake::world().log.empty());
}

struct ConeCase {
    float inner;
    float outer;
    int32_t volume;
    DWORD inner_sent;
    DWORD outer_sent;
    LONG volume_sent;
    int32_t volume_kept;
};

const ConeCase cone_cases[] = {
    {30.0f, 90.0f, 64, 30, 90, -595, 64},
    {360.0f, 360.0f, 127, 360, 360, 0, 127},
    {0.0f, 45.0f, 126, 0, 45, -7, 126},
    {0.0f, 45.0f, 100, 0, 45, -208, 100},
    {0.0f, 45.0f, 1, 0, 45, -4208, 1},
    {0.0f, 45.0f, 0, 0, 45, -10000, 0},
    // Clamped into 0..127, and the clamped value is kept.
    {0.0f, 45.0f, 200, 0, 45, 0, 127},
    {0.0f, 45.0f, -5, 0, 45, -10000, 0},
    // Whole degrees, halves to the even neighbour.
    {90.5f, 181.5f, 127, 90, 182, 0, 127},
    {0.5f, 1.5f, 127, 0, 2, 0, 127},
    {2.5f, 3.49f, 127, 2, 3, 0, 127},
    {44.51f, 359.5f, 127, 45, 360, 0, 127},
    {-0.4f, 0.49f, 127, 0, 0, 0, 127},
    // Angles the cone cannot take go as whole unsigned degrees where they
    // are some, else as one DirectSound refuses.
    {3.0e9f, 4294967040.0f, 127, 3000000000u, 4294967040u, 0, 127},
    {2147483648.0f, 4294967296.0f, 127, 2147483648u, 0xFFFFFFFFu, 0, 127},
    {-1.0f, -3.0e9f, 127, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 127},
    {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 127,
     0xFFFFFFFFu, 0xFFFFFFFFu, 0, 127},
    {-std::numeric_limits<float>::infinity(), 10.0f, 127, 0xFFFFFFFFu, 10, 0, 127},
};

TEST_F(DistancesConeTest, ConeIsRoundedClampedAndCommittedTogether) {
    fake::FakeListener* listener = hold_listener();
    for (const ConeCase& c : cone_cases) {
        SAMPLE3D& voice = allocated_voice();
        const std::string b3 = give_3d_buffer(voice)->name;
        const std::string what = std::to_string(c.inner) + "/" + std::to_string(c.outer) + "/" +
                                 std::to_string(c.volume);
        const int brackets = lock_brackets();

        set_cone(&voice, c.inner, c.outer, c.volume);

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
        cone(&voice, &inner, &outer, &volume);
        // Bit for bit, so that a NaN reads back as the NaN it was.
        EXPECT_EQ(std::bit_cast<uint32_t>(inner), std::bit_cast<uint32_t>(c.inner))
            << what << ": angles read back as set";
        EXPECT_EQ(std::bit_cast<uint32_t>(outer), std::bit_cast<uint32_t>(c.outer)) << what;
        EXPECT_EQ(volume, c.volume_kept) << what;
    }
}

TEST_F(DistancesConeTest, ConeOfAVoiceWithNoDataIsKeptUnclampedAndNotSent) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    const int brackets = lock_brackets();
    set_cone(&voice, 90.5f, 181.5f, 200);
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(lock_brackets(), brackets);

    float inner = -1.0f;
    float outer = -1.0f;
    int32_t volume = -1;
    cone(&voice, &inner, nullptr, nullptr);
    EXPECT_EQ(inner, 90.5f);
    EXPECT_EQ(outer, -1.0f);
    EXPECT_EQ(volume, -1);
    cone(&voice, nullptr, &outer, &volume);
    EXPECT_EQ(outer, 181.5f);
    EXPECT_EQ(volume, 200);
    cone(&voice, nullptr, nullptr, nullptr);
}

TEST_F(DistancesConeTest, ConeWithoutAListenerGoesOutImmediately) {
    SAMPLE3D& voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    ASSERT_EQ(provider_state.listener_3d.load(), nullptr);

    set_cone(&voice, 30.0f, 90.0f, 200);

    EXPECT_EQ(fake::world().texts(),
              (Texts{b3 + ".SetConeAngles(30,90,0)", b3 + ".SetConeOutsideVolume(0,0)"}));
    int32_t volume = 0;
    cone(&voice, nullptr, nullptr, &volume);
    EXPECT_EQ(volume, 127);
}

TEST_F(DistancesConeTest, AFreeVoiceIgnoresTheCone) {
    hold_listener();
    SAMPLE3D& voice = allocated_voice();
    give_3d_buffer(voice);
    voice.status.store(STATUS_FREE);
    voice.cone_inner_angle.store(10.0f);
    voice.cone_outer_angle.store(20.0f);
    voice.cone_outside_volume.store(30);

    set_cone(&voice, 30.0f, 90.0f, 64);
    float inner = -1.0f;
    float outer = -1.0f;
    int32_t volume = -1;
    cone(&voice, &inner, &outer, &volume);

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
    set_distances(nullptr, 50.0f, 2.0f);
    set_cone(nullptr, 30.0f, 90.0f, 64);
    float a = -1.0f;
    float b = -1.0f;
    int32_t v = -1;
    distances(nullptr, &a, &b);
    cone(nullptr, &a, &b, &v);
    EXPECT_EQ(a, -1.0f);
    EXPECT_EQ(b, -1.0f);
    EXPECT_EQ(v, -1);
    EXPECT_TRUE(fake::world().log.empty());
}

} // namespace
