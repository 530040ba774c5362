// Start, stop, resume and end; the playback setters and getters, the status
// query and the count of playing voices.

#include <climits>

#include "engine/stream.h"
#include "entries/end_callback.h"
#include "tests/support/voice_fixture.h"

namespace {

std::vector<uint32_t> reported;
void HOST_CALL report(uint32_t client) {
    reported.push_back(client);
}

using Getter = uint32_t(HOST_CALL*)(SAMPLE3D*);
using Setter = void(HOST_CALL*)(SAMPLE3D*, int32_t);

class PlaybackTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
        reported.clear();
    }
    int32_t active() {
        return audio<int32_t(HOST_CALL*)()>("Y3D_active_3D_sample_count")();
    }
    void set_loop_block(SAMPLE3D* s, int32_t start, uint32_t end) {
        audio<void(HOST_CALL*)(SAMPLE3D*, int32_t, uint32_t)>("Y3D_set_3D_sample_loop_block")(
            s, start, end);
    }
    static bool starts_with_data_at(const SAMPLE3D* s, uint32_t offset) {
        const auto& memory = fake_buffer(s)->memory;
        for (uint32_t i = 0; i < 64; ++i) {
            if (memory[i] != s->data.load()[offset + i]) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(PlaybackTest, StartWithoutDataChangesNothing) {
    SAMPLE3D* no_length = voice_with_data(1000);
    no_length->length.store(0);
    SAMPLE3D* no_pointer = voice_with_data(1000);
    no_pointer->data.store(nullptr);
    const int releases_before = fake::host().mutex_releases;
    for (SAMPLE3D* sample : {no_length, no_pointer}) {
        sample->offset.store(300);
        start(sample);
        resume(sample);
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
        EXPECT_EQ(sample->offset.load(), 300u);
    }
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(fake::host().mutex_releases, releases_before) << "the voices were not taken";
}

TEST_F(PlaybackTest, StartHaltsFillsBothHalvesAndPlaysLooping) {
    SAMPLE3D* sample = voice_with_data(100000);
    sample->offset.store(5000);
    start(sample);
    EXPECT_EQ(fake::world().texts(),
              (std::vector<std::string>{"buf1.Stop()", "buf1.Lock(0,32768,0)",
                                        "buf1.Unlock(0,32768,-1,0)", "buf1.SetCurrentPosition(0)",
                                        "buf1.Lock(0,16384,0)", "buf1.Unlock(0,16384,-1,0)",
                                        "buf1.Lock(16384,16384,0)", "buf1.Unlock(16384,16384,-1,0)",
                                        "buf1.Play(0,0,1)"}));
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
    EXPECT_EQ(sample->offset.load(), 32768u) << "from the first byte";
    EXPECT_EQ(sample->last_play_cursor.load(), 0xFFFFFFFFu);
    EXPECT_TRUE(starts_with_data_at(sample, 0));
    EXPECT_TRUE(fake_buffer(sample)->playing);

    // Again while playing: from the first byte once more.
    stream_service(0);
    fake_buffer(sample)->play_cursor = 16500;
    stream_service(0);
    EXPECT_EQ(sample->offset.load(), 49152u);
    start(sample);
    EXPECT_EQ(sample->offset.load(), 32768u);
    EXPECT_EQ(fake_buffer(sample)->play_cursor, 0u);
    EXPECT_TRUE(starts_with_data_at(sample, 0));
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
}

TEST_F(PlaybackTest, StopActsOnAPlainlyPlayingVoiceOnly) {
    const uint32_t statuses[] = {STATUS_DONE, STATUS_STOPPED, STATUS_FREE, STATUS_PLAYING_EOS_SENT};
    SAMPLE3D* sample = voice_with_data(100000);
    for (uint32_t s : statuses) {
        SCOPED_TRACE(s);
        sample->status.store(s);
        stop(sample);
        EXPECT_EQ(sample->status.load(), s);
    }
    EXPECT_TRUE(fake::world().log.empty());

    sample->status.store(STATUS_DONE);
    Y3D_set_3D_EOS(1, sample, report);
    sample->loop_count.store(3);
    start(sample);
    fake::world().clear_log();
    stop(sample);
    EXPECT_EQ(sample->status.load(), STATUS_STOPPED);
    EXPECT_EQ(
        fake::world().texts(),
        (std::vector<std::string>{"buf1.Stop()", "buf1.Lock(0,32768,0)",
                                  "buf1.Unlock(0,32768,-1,0)", "buf1.SetCurrentPosition(0)"}));
    EXPECT_EQ(sample->offset.load(), 32768u);
    EXPECT_EQ(sample->loop_count.load(), 3);
    EXPECT_TRUE(reported.empty());
}

TEST_F(PlaybackTest, ResumeGoesOnFromTheOffset) {
    const uint32_t resumable[] = {STATUS_STOPPED, STATUS_DONE, STATUS_PLAYING_EOS_SENT};
    for (uint32_t s : resumable) {
        SCOPED_TRACE(s);
        SAMPLE3D* sample = voice_with_data(100000);
        start(sample);
        sample->status.store(s);
        sample->offset.store(40000);
        resume(sample);
        EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
        EXPECT_EQ(sample->offset.load(), 40000u + 32768u);
        EXPECT_TRUE(starts_with_data_at(sample, 40000));
        EXPECT_EQ(sample->last_play_cursor.load(), 0xFFFFFFFFu);
        EXPECT_TRUE(fake_buffer(sample)->playing);
        audio<Control>("Y3D_release_3D_sample_handle")(sample);
    }

    // Playing or free: nothing.
    SAMPLE3D* sample = voice_with_data(100000);
    start(sample);
    for (uint32_t s : {STATUS_PLAYING, STATUS_FREE}) {
        sample->status.store(s);
        fake::world().clear_log();
        resume(sample);
        EXPECT_TRUE(fake::world().log.empty());
        EXPECT_EQ(sample->status.load(), s);
        EXPECT_EQ(sample->offset.load(), 32768u);
    }
}

TEST_F(PlaybackTest, EndHaltsWithoutAReportAndKeepsThePlace) {
    SAMPLE3D* sample = voice_with_data(100000);
    Y3D_set_3D_EOS(1, sample, report);
    sample->loop_count.store(4);
    start(sample);
    end(sample);
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_FALSE(fake_buffer(sample)->playing);
    EXPECT_EQ(sample->offset.load(), 32768u);
    EXPECT_EQ(sample->loop_count.load(), 4);
    EXPECT_TRUE(reported.empty());

    resume(sample); // a resume goes on from the offset
    EXPECT_TRUE(starts_with_data_at(sample, 32768));

    SAMPLE3D* free_slot = &slot_table[MAX_SLOTS - 1];
    fake::world().clear_log();
    end(free_slot);
    EXPECT_EQ(free_slot->status.load(), STATUS_FREE);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(PlaybackTest, TheStatusQueryReportsDoneOnceTheLastDataIsDue) {
    struct Case {
        uint32_t stored;
        uint32_t offset;
        uint32_t now; // finish_time is 2000
        uint32_t answer;
    };
    const Case cases[] = {
        {STATUS_PLAYING, 10000, 2000, STATUS_DONE},
        {STATUS_PLAYING, 10000, 5000, STATUS_DONE},
        {STATUS_PLAYING_EOS_SENT, 10000, 2000, STATUS_DONE},
        {STATUS_PLAYING, 10000, 1999, STATUS_PLAYING},
        {STATUS_PLAYING, 9999, 5000, STATUS_PLAYING},
        {STATUS_STOPPED, 10000, 5000, STATUS_STOPPED},
        {STATUS_DONE, 10000, 5000, STATUS_DONE},
        {STATUS_FREE, 10000, 5000, STATUS_FREE},
        {0x204, 10000, 5000, STATUS_DONE}, // the low byte decides
        {0x208, 10000, 5000, 0x208},
    };
    SAMPLE3D* sample = voice_with_data(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " at " + std::to_string(c.now));
        sample->status.store(c.stored);
        sample->offset.store(c.offset);
        sample->finish_time.store(2000);
        fake::host().now_ms = c.now;
        EXPECT_EQ(status(sample), c.answer);
        EXPECT_EQ(sample->status.load(), c.stored);
    }

    // All data written means a nonzero offset: an empty voice is not done.
    sample->status.store(STATUS_PLAYING);
    sample->length.store(0);
    sample->offset.store(0);
    EXPECT_EQ(status(sample), STATUS_PLAYING);
}

TEST_F(PlaybackTest, AFreeVoiceAnswersFreeAndZeroAndTakesNoSettings) {
    SAMPLE3D* sample = voice_with_data(10000);
    sample->offset.store(10);
    sample->status.store(STATUS_FREE);
    EXPECT_EQ(status(sample), STATUS_FREE);
    for (const char* getter : {"Y3D_3D_sample_playback_rate", "Y3D_3D_sample_offset",
                               "Y3D_3D_sample_length", "Y3D_3D_sample_loop_count"}) {
        EXPECT_EQ(audio<Getter>(getter)(sample), 0u) << getter;
    }
    audio<Setter>("Y3D_set_3D_sample_playback_rate")(sample, 8000);
    audio<void(HOST_CALL*)(SAMPLE3D*, uint32_t)>("Y3D_set_3D_sample_offset")(sample, 99);
    audio<Setter>("Y3D_set_3D_sample_loop_count")(sample, 7);
    set_loop_block(sample, 4, 8);
    EXPECT_EQ(sample->playback_rate.load(), 22050u);
    EXPECT_EQ(sample->offset.load(), 10u);
    EXPECT_EQ(sample->loop_count.load(), 1);
    EXPECT_EQ(sample->loop_start.load(), 0u);
    EXPECT_EQ(sample->loop_end.load(), 0xFFFFFFFFu);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(PlaybackTest, SettersStoreTheirValuesAsGiven) {
    SAMPLE3D* sample = voice_with_data(10000);
    audio<void(HOST_CALL*)(SAMPLE3D*, uint32_t)>("Y3D_set_3D_sample_offset")(sample, 123457);
    audio<Setter>("Y3D_set_3D_sample_loop_count")(sample, -3);
    EXPECT_EQ(audio<Getter>("Y3D_3D_sample_offset")(sample), 123457u) << "not checked";
    EXPECT_EQ(audio<int32_t(HOST_CALL*)(SAMPLE3D*)>("Y3D_3D_sample_loop_count")(sample), -3);
    EXPECT_EQ(audio<Getter>("Y3D_3D_sample_length")(sample), 10000u);

    for (int32_t rate : {44100, 0, -1}) {
        SCOPED_TRACE(rate);
        fake::world().clear_log();
        audio<Setter>("Y3D_set_3D_sample_playback_rate")(sample, rate);
        EXPECT_EQ(audio<Getter>("Y3D_3D_sample_playback_rate")(sample),
                  static_cast<uint32_t>(rate));
        ASSERT_EQ(fake::world().log.size(), 1u);
        EXPECT_EQ(fake::world().log[0].method, "SetFrequency");
        EXPECT_EQ(fake::world().log[0].args, std::vector<double>{double(uint32_t(rate))});
        EXPECT_TRUE(fake::world().log[0].host_locked);
    }

    SAMPLE3D* bare = allocate(); // no buffer yet
    fake::world().clear_log();
    audio<Setter>("Y3D_set_3D_sample_playback_rate")(bare, 11025);
    EXPECT_EQ(bare->playback_rate.load(), 11025u);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(PlaybackTest, TheLoopStartIsRoundedToAWholeSample) {
    struct Case {
        int32_t bits;
        int32_t start;
        uint32_t loop_start;
    };
    const Case cases[] = {
        {16, 3, 4},
        {16, 2, 2},
        {16, 0, 0},
        {16, -3, static_cast<uint32_t>(-2)}, // truncation toward zero
        {16, INT_MAX, 0x80000000u},          // the sum wraps at 32 bits
        {8, 3, 3},
        {8, 12345, 12345},
        {0, 3, 3}, // no data bound since activation: nothing to round to
        {0, -7, static_cast<uint32_t>(-7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, start " + std::to_string(c.start));
        SAMPLE3D* sample = voice_with_data(1000, c.bits);
        set_loop_block(sample, c.start, 0xFFFFFFFFu);
        EXPECT_EQ(sample->loop_start.load(), c.loop_start);
        EXPECT_EQ(sample->loop_end.load(), 0xFFFFFFFFu);
        set_loop_block(sample, c.start, 17);
        EXPECT_EQ(sample->loop_end.load(), 17u) << "not rounded";
        audio<Control>("Y3D_release_3D_sample_handle")(sample);
    }
}

TEST_F(PlaybackTest, TheActiveCountCountsPlainlyPlayingVoices) {
    EXPECT_EQ(active(), 0);
    SAMPLE3D* a = voice_with_data(100000);
    SAMPLE3D* b = voice_with_data(100000);
    SAMPLE3D* c = voice_with_data(100000);
    start(a);
    start(b);
    start(c);
    EXPECT_EQ(active(), 3);
    b->status = STATUS_PLAYING_EOS_SENT;
    stop(c);
    EXPECT_EQ(active(), 1);
    slot_table[MAX_SLOTS - 1].status.store(STATUS_PLAYING); // the last slot counts too
    EXPECT_EQ(active(), 2);
    slot_table[MAX_SLOTS - 1].status.store(STATUS_FREE);
}

TEST_F(ProviderTest, NoVoiceIsActiveBeforeTheFirstActivation) {
    for (SAMPLE3D& slot : slot_table) {
        slot.status.store(STATUS_PLAYING);
    }
    EXPECT_EQ(audio<int32_t(HOST_CALL*)()>("Y3D_active_3D_sample_count")(), 0);
    std::memset(static_cast<void*>(slot_table), 0, sizeof slot_table);
}

// A host that passes a null handle gets what a free voice gives, not a crash
// inside its own call.
TEST_F(PlaybackTest, ANullHandleIsTreatedAsAFreeVoice) {
    const char* controls[] = {"Y3D_release_3D_sample_handle", "Y3D_start_3D_sample",
                              "Y3D_stop_3D_sample", "Y3D_resume_3D_sample", "Y3D_end_3D_sample"};
    for (const char* name : controls) {
        audio<Control>(name)(nullptr);
    }
    for (const char* name : {"Y3D_set_3D_sample_playback_rate", "Y3D_set_3D_sample_loop_count",
                             "Y3D_set_3D_sample_volume"}) {
        audio<Setter>(name)(nullptr, 5);
    }
    audio<void(HOST_CALL*)(SAMPLE3D*, uint32_t)>("Y3D_set_3D_sample_offset")(nullptr, 5);
    set_loop_block(nullptr, 2, 4);
    sample_services<void(HOST_CALL*)(SAMPLE3D*, float)>("Y3D_set_3D_sample_obstruction")(nullptr,
                                                                                         0.5f);
    sample_services<void(HOST_CALL*)(SAMPLE3D*, float)>("Y3D_set_3D_sample_occlusion")(nullptr,
                                                                                       0.5f);

    EXPECT_EQ(status(nullptr), STATUS_FREE);
    for (const char* name :
         {"Y3D_3D_sample_playback_rate", "Y3D_3D_sample_offset", "Y3D_3D_sample_length",
          "Y3D_3D_sample_loop_count", "Y3D_3D_sample_volume"}) {
        EXPECT_EQ(audio<Getter>(name)(nullptr), 0u) << name;
    }
    for (const char* name : {"Y3D_3D_sample_obstruction", "Y3D_3D_sample_occlusion"}) {
        EXPECT_EQ(sample_services<float(HOST_CALL*)(SAMPLE3D*)>(name)(nullptr), 0.0f) << name;
    }
    EXPECT_EQ(sample_services<EOS_CALLBACK(HOST_CALL*)(uint32_t, SAMPLE3D*, EOS_CALLBACK)>(
                  "Y3D_set_3D_EOS")(1, nullptr, report),
              nullptr);
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(fake::host().mutex_releases, 0);
    EXPECT_EQ(fake::host().error_calls, 0);
}

} // namespace
