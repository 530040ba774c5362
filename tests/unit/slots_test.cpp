// The slot table, allocation and release, and the busy protocol between the
// entries and the streaming service.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "engine/slots.h"
#include "engine/stream.h"
#include "tests/support/voice_fixture.h"

namespace {

class SlotTest : public VoiceTest {
  protected:
    SAMPLE3D* playing_voice(uint32_t length = 40000) {
        SAMPLE3D* sample = voice_with_data(length);
        entries.start(sample);
        EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
        fake::world().clear_log();
        return sample;
    }
};

TEST_F(ProviderTest, AllocationFindsNoSlotBeforeTheFirstActivation) {
    EXPECT_EQ(entries.allocate(), nullptr);
    // Free slots beyond max_samples are not looked at either.
    for (SAMPLE3D& slot : slot_table) {
        slot.status.store(STATUS_FREE);
    }
    EXPECT_EQ(entries.allocate(), nullptr);
    EXPECT_EQ(fake::host().error_calls, 0);
}

TEST_F(SlotTest, AllocationTakesTheLowestFreeSlot) {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        EXPECT_EQ(entries.allocate(), &slot_table[i]);
    }
    EXPECT_EQ(entries.allocate(), nullptr);

    entries.release(&slot_table[40]);
    entries.release(&slot_table[17]);
    EXPECT_EQ(entries.allocate(), &slot_table[17]);
    EXPECT_EQ(entries.allocate(), &slot_table[40]);
    EXPECT_EQ(entries.allocate(), nullptr);
    EXPECT_EQ(fake::host().error_calls, 0);
}

TEST_F(SlotTest, AReallocatedSlotStartsFromDefaultsAndKeepsItsPlaceInSpace) {
    for (int32_t preference : {300, -5, 64}) {
        SCOPED_TRACE(preference);
        SAMPLE3D* sample = playing_voice();
        entries.set_end_callback(7, sample, report);
        sample->loop_count.store(5);
        sample->loop_start.store(10);
        sample->loop_end.store(20);
        sample->offset.store(30);
        sample->auto_update.store(1);
        sample->underrun_count.store(2);
        sample->position = {1, 2, 3};
        sample->face = {4, 5, 6};
        sample->up = {7, 8, 9};
        sample->velocity = {10, 11, 12};
        sample->max_distance.store(50);
        sample->min_distance.store(2);
        sample->finish_time.store(4321);
        sample->obstruction.store(0.25f);
        sample->occlusion.store(0.5f);
        sample->cone_inner_angle.store(30);
        sample->cone_outer_angle.store(90);
        sample->cone_outside_volume.store(64);
        IDirectSoundBuffer* buffer = sample->buffer.load();
        IDirectSound3DBuffer* buffer_3d = sample->buffer_3d.load();

        entries.release(sample);
        fake::host().preferences[PREF_DEFAULT_VOLUME] = preference;
        ASSERT_EQ(entries.allocate(), sample);

        expect_fresh_playback(sample, preference);
        EXPECT_EQ(sample->data.load(), nullptr);
        EXPECT_EQ(sample->length.load(), 0u);
        EXPECT_EQ(sample->playback_rate.load(), 22050u);

        EXPECT_EQ(sample->bytes_per_sample.load(), 2);
        EXPECT_EQ(sample->position.z.load(), 3.0f);
        EXPECT_EQ(sample->face.y.load(), 5.0f);
        EXPECT_EQ(sample->up.x.load(), 7.0f);
        EXPECT_EQ(sample->velocity.z.load(), 12.0f);
        EXPECT_EQ(sample->max_distance.load(), 50.0f);
        EXPECT_EQ(sample->min_distance.load(), 2.0f);
        EXPECT_EQ(sample->finish_time.load(), 4321u);
        EXPECT_EQ(sample->obstruction.load(), 0.25f);
        EXPECT_EQ(sample->occlusion.load(), 0.5f);
        EXPECT_EQ(sample->cone_inner_angle.load(), 30.0f);
        EXPECT_EQ(sample->cone_outer_angle.load(), 90.0f);
        EXPECT_EQ(sample->cone_outside_volume.load(), 64);
        EXPECT_EQ(sample->eos_client.load(), 7u);
        EXPECT_EQ(sample->buffer.load(), buffer) << "the silent buffer stays with the slot";
        EXPECT_EQ(sample->buffer_3d.load(), buffer_3d);

        // No data: start leaves it alone.
        fake::world().clear_log();
        entries.start(sample);
        EXPECT_TRUE(fake::world().log.empty());
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
        entries.release(sample);
    }
}

TEST_F(SlotTest, ReleasingAPlayingVoiceSilencesItAtOnceWithoutAReport) {
    SAMPLE3D* sample = playing_voice();
    entries.set_end_callback(1, sample, report);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    buffer->play_cursor = 5000;

    entries.release(sample);
    EXPECT_EQ(fake::world().texts(), halt_calls("buf1"));
    EXPECT_EQ(sample->status.load(), STATUS_FREE);
    EXPECT_FALSE(buffer->playing);
    EXPECT_EQ(buffer->play_cursor, 0u);
    for (uint8_t byte : buffer->memory) {
        ASSERT_EQ(byte, 0x00);
    }
    EXPECT_EQ(buffer->release_calls, 0) << "the buffer stays until data is bound again";
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);

    fake::world().clear_log();
    entries.release(sample);
    entries.release(nullptr);
    stream_service(0);
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(sample->status.load(), STATUS_FREE);
    EXPECT_TRUE(reported.empty());
}

TEST_F(SlotTest, UncontendedAcquireLetsGoOfTheHostMutexOnceAndNeverSleeps) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_NE(sample, nullptr);
    const VOICE voice = voice_for(sample);
    std::optional<slot_hold> hold(voice);
    ASSERT_TRUE(hold->held());
    EXPECT_EQ(busy_of(sample), 1);
    EXPECT_TRUE(fake::host().mutex_held);
    EXPECT_EQ(fake::host().mutex_releases, 1);
    EXPECT_EQ(fake::host().sleep_calls, 0);
    hold.reset();
    EXPECT_EQ(busy_of(sample), 0);
}

TEST_F(SlotTest, AcquireWaitsWithoutTheHostMutexUntilTheServiceLeaves) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_NE(sample, nullptr);
    sample->busy.fetch_add(1); // the streaming service is inside the voice
    int sleeps = 0;
    fake::host().on_sleep = [&] {
        EXPECT_FALSE(fake::host().mutex_held) << "timer callbacks must be able to run";
        EXPECT_EQ(busy_of(sample), 2);
        if (++sleeps == 3) {
            sample->busy.fetch_sub(1); // the service's tick ends
        }
    };
    const VOICE voice = voice_for(sample);
    const slot_hold hold(voice);
    ASSERT_TRUE(hold.held());
    EXPECT_EQ(sleeps, 3);
    EXPECT_EQ(busy_of(sample), 1);
    EXPECT_TRUE(fake::host().mutex_held);
    EXPECT_EQ(fake::host().mutex_releases, 1);
}

TEST_F(SlotTest, TheServiceLeavesAVoiceAnEntryHoldsOrWaitsFor) {
    SAMPLE3D* held = playing_voice();
    SAMPLE3D* other = playing_voice();
    stream_service(0); // both record cursor 0
    fake_buffer(held)->play_cursor = 16500;
    fake_buffer(other)->play_cursor = 16500;
    const uint32_t offset = held->offset.load();
    fake::world().clear_log();

    // Held by an entry: skipped, with nothing of it changed.
    const VOICE voice = voice_for(held);
    std::optional<slot_hold> hold(voice);
    ASSERT_TRUE(hold->held());
    stream_service(0);
    EXPECT_EQ(fake::world().texts("buf1"), std::vector<std::string>{});
    EXPECT_EQ(held->last_play_cursor.load(), 0u);
    EXPECT_EQ(held->offset.load(), offset);
    EXPECT_EQ(busy_of(held), 1);
    EXPECT_EQ(fake::world().texts("buf2").front(), "buf2.GetCurrentPosition()")
        << "the other voice is fed as usual";
    hold.reset();

    // Waited for by an entry (stop, while the service's earlier tick is still
    // inside): the service skips it again and never waits itself.
    fake::world().clear_log();
    held->busy.fetch_add(1);
    int skipped_ticks = 0;
    fake::host().on_sleep = [&] {
        const int sleeps_before = fake::host().sleep_calls;
        stream_service(0);
        EXPECT_EQ(fake::host().sleep_calls, sleeps_before);
        EXPECT_EQ(fake::world().texts("buf1"), std::vector<std::string>{});
        ++skipped_ticks;
        held->busy.fetch_sub(1);
    };
    entries.stop(held);
    fake::host().on_sleep = nullptr;
    EXPECT_EQ(skipped_ticks, 1);
    EXPECT_EQ(held->status.load(), STATUS_STOPPED);

    // Given back: the next tick serves it again.
    entries.resume(held);
    fake::world().clear_log();
    stream_service(0);
    EXPECT_EQ(fake::world().texts("buf1"), std::vector<std::string>{"buf1.GetCurrentPosition()"});
}

// Two host threads taking turns at the provider, one running at a time: each
// hands over when the provider yields with Sleep(0). Strict turns keep the
// single-threaded fakes consistent and the run free of any timing.
class Turns {
  public:
    void wait_turn(int me) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return turn_ == me; });
    }
    // Lets the other thread run until it yields back or finishes.
    void yield(int me) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (finished_[1 - me]) {
            return;
        }
        turn_ = 1 - me;
        changed_.notify_all();
        changed_.wait(lock, [&] { return turn_ == me; });
    }
    void finish(int me) {
        std::unique_lock<std::mutex> lock(mutex_);
        finished_[me] = true;
        turn_ = 1 - me;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int turn_ = 0;
    bool finished_[2] = {};
};

TEST_F(SlotTest, TwoEntriesOnOneVoiceFromTwoHostThreadsBothGetThrough) {
    SAMPLE3D* sample = playing_voice();
    sample->busy.fetch_add(1); // the streaming service is inside the voice
    const int releases_before = fake::host().mutex_releases;

    Turns turns;
    const std::thread::id main_thread = std::this_thread::get_id();
    int sleeps = 0;
    int busy_seen_by_second = -1;
    fake::host().on_sleep = [&] {
        const int me = std::this_thread::get_id() == main_thread ? 0 : 1;
        if (me == 1 && busy_seen_by_second < 0) {
            busy_seen_by_second = busy_of(sample);
            sample->busy.fetch_sub(1); // the service's tick ends
        }
        if (++sleeps == 100) {
            ADD_FAILURE() << "the two entries keep each other waiting";
        }
        if (sleeps >= 100) {
            sample->busy.store(1); // let both run out
        }
        turns.yield(me);
    };

    std::thread second([&] {
        turns.wait_turn(1);
        fake::host().mutex_held = true; // the host calls its entries under the mutex
        entries.end(sample);
        fake::host().mutex_held = false;
        turns.finish(1);
    });
    // The first entry waits for the service; meanwhile the second comes in.
    entries.stop(sample);
    EXPECT_EQ(sample->status.load(), STATUS_STOPPED);
    fake::host().mutex_held = false; // the host's call returns
    turns.finish(0);
    second.join();
    fake::host().mutex_held = true;
    fake::host().on_sleep = nullptr;

    EXPECT_EQ(busy_seen_by_second, 2) << "the second entry waits outside the counter";
    EXPECT_EQ(sample->status.load(), STATUS_DONE) << "the end came after the stop";
    // The first entry gives the mutex up once, for the counter; the second
    // once for its one try at the gate the first held, and once for the
    // counter.
    EXPECT_EQ(fake::host().mutex_releases - releases_before, 3);
}

} // namespace
