// A voice's distances and sound cone: kept in the voice, sent to its 3D
// buffer as deferred settings and committed through the listener.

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
            SAMPLE3D voice = allocated_voice();
            voice.status = status;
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
    SAMPLE3D voice = allocated_voice();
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
    SAMPLE3D voice = allocated_voice();
    const std::string b3 = give_3d_buffer(voice)->name;
    ASSERT_EQ(provider_state.listener_3d, nullptr);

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
    SAMPLE3D voice = allocated_voice();
    give_3d_buffer(voice);
    voice.status = STATUS_FREE;
    voice.max_distance = 10.0f;
    voice.min_distance = 1.0f;

    set_distances(&voice, 50.0f, 2.0f);
    float max = -1.0f;
    float min = -1.0f;
    distances(&voice, &max, &min);

    EXPECT_EQ(voice.max_distance, 10.0f);
    EXPECT_EQ(voice.min_distance, 1.0f);
    EXPECT_EQ(max, -1.0f);
    EXPECT_EQ(min, -1.0f);
    EXPECT_TRUE(fake::world().log.empty());
}

} // namespace
