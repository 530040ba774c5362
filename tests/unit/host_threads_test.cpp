// Entries from a second host thread while one waits for a voice: slot_hold
// gives up the host mutex while it waits, so the other thread's entries run
// then. The fake host's Sleep hook plays that thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/provider.h"
#include "engine/slots.h"
#include "entries/sample_data.h"
#include "tests/support/provider_fixture.h"

namespace {

class HostThreadsTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_EQ(entries.activate(1), 0);
    }

    // Runs an entry as the other host thread does: holding the host mutex
    // that the waiting entry gave up.
    template <typename F> void as_other_thread(F entry) {
        fake::host().mutex_held = true;
        entry();
        fake::host().mutex_held = false;
    }
};

TEST_F(HostThreadsTest, DataBoundDuringDeactivationIsNotLeftBehind) {
    std::vector<uint8_t> pcm(4000, 0x11);
    SAMPLE_INFO info{
        SAMPLE_FORMAT_PCM, pcm.data(), static_cast<uint32_t>(pcm.size()), 22050, 16, 1};
    // The streaming service is inside voice 10, so deactivation waits there,
    // with voices 0 to 9 already freed.
    SAMPLE3D* held = &slot_table[10];
    held->busy.fetch_add(1);
    int32_t bound = -1;
    SAMPLE3D* late = nullptr;
    fake::host().on_sleep = [&] {
        if (late == nullptr) {
            as_other_thread([&] {
                late = entries.allocate();
                bound = entries.set_data(late, &info);
            });
        }
        held->busy.fetch_sub(1);
        fake::host().on_sleep = nullptr;
    };

    ASSERT_EQ(entries.activate(0), 0);

    ASSERT_NE(late, nullptr);
    EXPECT_EQ(bound, 0) << "data bound to a provider that is being deactivated";
    EXPECT_EQ(late->buffer.load(), nullptr);
    EXPECT_EQ(late->buffer_3d.load(), nullptr);
    EXPECT_EQ(fake::world().not_released_once(), std::vector<std::string>{});
    // The next activation clears the slot table: anything still held would
    // be lost for good.
    ASSERT_EQ(entries.activate(1), 0);
    ASSERT_EQ(entries.activate(0), 0);
    EXPECT_EQ(fake::world().not_released_once(), std::vector<std::string>{});
}

TEST_F(HostThreadsTest, ActivationChangesDuringADeactivationAreRefused) {
    // Deactivation waits at voice 10, which the streaming service holds; the
    // other host thread asks for both activation changes meanwhile.
    SAMPLE3D* held = &slot_table[10];
    held->busy.fetch_add(1);
    int32_t second_deactivation = -1; // -1 until the other thread has run
    int32_t activation = -1;
    std::string second_message;
    std::string activation_message;
    fake::host().on_sleep = [&] {
        if (second_deactivation != -1) {
            return;
        }
        as_other_thread([&] {
            second_deactivation = entries.activate(0);
            second_message = fake::host().last_error;
            activation = entries.activate(1);
            activation_message = fake::host().last_error;
        });
        held->busy.fetch_sub(1);
    };

    ASSERT_EQ(entries.activate(0), 0);
    fake::host().on_sleep = nullptr;

    EXPECT_EQ(second_deactivation, 8);
    EXPECT_EQ(second_message, "Y3D provider deactivation in progress");
    EXPECT_EQ(activation, 2);
    EXPECT_EQ(activation_message, "Y3D provider deactivation in progress");
    // Each timer stopped and released once, every counter given back.
    int releases = 0;
    for (const std::string& line : fake::host().timeline) {
        releases += line.rfind("release_timer(", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(releases, 2);
    for (const SAMPLE3D& slot : slot_table) {
        EXPECT_EQ(slot.busy.load(), 0);
    }
    EXPECT_EQ(provider_state.activated, 0u);
    EXPECT_EQ(entries.activate(1), 0) << "an activation is taken once the deactivation is over";
}

TEST_F(HostThreadsTest, AVoiceTakenAfterTheDeactivationPassedItKeepsItsCounterThroughActivation) {
    // While deactivation waits at voice 10, the other host thread takes voice
    // 0, which deactivation has already freed, and holds its counter (as an
    // entry does while it waits for the host mutex) until after the next
    // activation.
    SAMPLE3D* held = &slot_table[10];
    held->busy.fetch_add(1);
    SAMPLE3D* taken = nullptr;
    fake::host().on_sleep = [&] {
        if (taken != nullptr) {
            return;
        }
        as_other_thread([&] {
            taken = entries.allocate();
            taken->busy.fetch_add(1);
        });
        held->busy.fetch_sub(1);
    };
    ASSERT_EQ(entries.activate(0), 0);
    fake::host().on_sleep = nullptr;
    ASSERT_EQ(taken, &slot_table[0]);

    ASSERT_EQ(entries.activate(1), 0);
    EXPECT_EQ(taken->status.load(), STATUS_FREE) << "cleared";
    EXPECT_EQ(taken->busy.load(), 1) << "but the counter is still its holder's";
    taken->busy.fetch_sub(1);
    EXPECT_EQ(taken->busy.load(), 0);
}

TEST_F(HostThreadsTest, AnEntryThatWaitedThroughADeactivationChangesNothing) {
    std::vector<uint8_t> pcm(40000, 0x11);
    SAMPLE_INFO info{
        SAMPLE_FORMAT_PCM, pcm.data(), static_cast<uint32_t>(pcm.size()), 22050, 16, 1};
    struct Case {
        const char* what;
        void(HOST_CALL* entry)(SAMPLE3D*);
        bool reactivate; // the other thread also activates again
    };
    const Case cases[] = {
        {.what = "a start, with a new activation after",
         .entry = entries.start,
         .reactivate = true},
        {.what = "a start", .entry = entries.start, .reactivate = false},
        {.what = "a release, with a new activation after",
         .entry = entries.release,
         .reactivate = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (provider_state.activated == 0) {
            ASSERT_EQ(entries.activate(1), 0);
        }
        SAMPLE3D* target = entries.allocate();
        ASSERT_EQ(entries.set_data(target, &info), 1);
        // Another entry holds the voice when this one arrives; while this one
        // waits, the other finishes and a deactivation runs.
        const VOICE other_voice = voice_at(slot_index(target));
        std::optional<slot_hold> other_entry(other_voice);
        ASSERT_TRUE(other_entry->held());
        bool fired = false;
        fake::host().on_sleep = [&] {
            if (fired) {
                return;
            }
            fired = true;
            as_other_thread([&] {
                other_entry.reset();
                ASSERT_EQ(entries.activate(0), 0);
                if (c.reactivate) {
                    ASSERT_EQ(entries.activate(1), 0);
                }
            });
        };

        c.entry(target);
        fake::host().on_sleep = nullptr;
        EXPECT_TRUE(fired);

        EXPECT_EQ(target->status.load(), STATUS_FREE) << "as the deactivation left it";
        EXPECT_EQ(target->buffer.load(), nullptr);
        EXPECT_EQ(target->busy.load(), 0);
        EXPECT_EQ(entries.active_sample_count(), 0);
        EXPECT_EQ(fake::host().mutex_errors, 0);
        if (provider_state.activated != 0) {
            // The voice is whole: it can be handed out, bound and played.
            SAMPLE3D* again = entries.allocate();
            ASSERT_EQ(entries.set_data(again, &info), 1);
            entries.start(again);
            EXPECT_EQ(again->status.load(), STATUS_PLAYING);
            ASSERT_EQ(entries.activate(0), 0);
        }
    }
}

} // namespace
