// A playing voice on a DirectSound that fails it: a play always ends and
// reports its end once, a short fault changes nothing, and the end is
// estimated at the rate that really plays.

#include "engine/stream.h"
#include "tests/support/voice_fixture.h"

namespace {

constexpr HRESULT FAILED = static_cast<HRESULT>(0x80004005u);

std::vector<uint32_t> reported;
void HOST_CALL report(uint32_t client) {
    reported.push_back(client);
}

class StreamFaultTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
        reported.clear();
    }

    // Ten seconds of 16-bit data at 22,050 Hz with an end callback.
    SAMPLE3D* long_voice() {
        SAMPLE3D* sample = voice_with_data(441000);
        entries.set_end_callback(7, sample, report);
        return sample;
    }

    // The clock goes on by a tick, the cursor by what plays meanwhile (2205
    // bytes of 16-bit 22,050 Hz data) if the buffer plays, and the service
    // runs. Answers the tick at which the voice stopped being played, or -1.
    static int play(SAMPLE3D* sample, int ticks) {
        for (int t = 0; t < ticks; ++t) {
            fake::host().now_ms += 50;
            if (fake::FakeBuffer* b = fake_buffer(sample); b != nullptr && b->playing) {
                b->play_cursor = (b->play_cursor + 2205) % VOICE_BUFFER_BYTES;
            }
            stream_service(0);
            if (!status_low_byte_playing(sample->status.load())) {
                return t;
            }
        }
        return -1;
    }
};

TEST_F(StreamFaultTest, DirectSoundFailingForGoodEndsThePlayWithinASecond) {
    struct Case {
        const char* what;
        const char* method;
        HRESULT result;
    };
    const Case cases[] = {
        {.what = "every lock fails", .method = "Lock", .result = FAILED},
        {.what = "the buffer is lost and no restore brings it back",
         .method = "Lock",
         .result = DSERR_BUFFERLOST},
        {.what = "the cursor cannot be read", .method = "GetCurrentPosition", .result = FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        SAMPLE3D* sample = long_voice();
        entries.start(sample);
        ASSERT_EQ(play(sample, 10), -1);
        fake_buffer(sample)->sticky[c.method] = c.result;
        // The first failure comes at the next due refill (at most a half, 7
        // ticks, away) or the next tick; a second later the voice is given up.
        const int ended_at = play(sample, 7 + 21 + 1);
        fake_buffer(sample)->sticky.clear();
        EXPECT_NE(ended_at, -1) << "still playing";
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
        EXPECT_FALSE(fake_buffer(sample)->playing);
        EXPECT_EQ(reported, std::vector<uint32_t>{7});
        play(sample, 20);
        EXPECT_EQ(reported.size(), 1u) << "reported once";
        EXPECT_EQ(entries.active_sample_count(), 0);
        entries.release(sample);
    }
}

TEST_F(StreamFaultTest, AClockSetBackDoesNotHoldAFailingVoice) {
    SAMPLE3D* sample = long_voice();
    entries.start(sample);
    ASSERT_EQ(play(sample, 10), -1);
    fake_buffer(sample)->sticky["Lock"] = FAILED;
    ASSERT_EQ(play(sample, 8), -1);
    fake::host().now_ms -= 600000;
    EXPECT_NE(play(sample, 22), -1) << "still playing a second after the clock went back";
    EXPECT_EQ(reported, std::vector<uint32_t>{7});
}

TEST_F(StreamFaultTest, APlayThatDirectSoundWillNotStartEndsToo) {
    SAMPLE3D* sample = long_voice();
    fake_buffer(sample)->sticky["Play"] = FAILED;
    entries.start(sample);
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
    EXPECT_EQ(play(sample, 19), -1) << "one second is allowed";
    EXPECT_NE(play(sample, 2), -1);
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_EQ(reported, std::vector<uint32_t>{7});
}

TEST_F(StreamFaultTest, AShortFaultChangesNothingAndLosesNoData) {
    struct Case {
        const char* what;
        const char* method;
        HRESULT result;
        int ticks;
        bool data_in_order; // an unreadable cursor loses the crossing, by design
    };
    const Case cases[] = {
        {.what = "locks fail while a refill comes due",
         .method = "Lock",
         .result = FAILED,
         .ticks = 6,
         .data_in_order = true},
        {.what = "locks fail for most of a second",
         .method = "Lock",
         .result = FAILED,
         .ticks = 18,
         .data_in_order = false},
        {.what = "the cursor is unreadable for most of a second",
         .method = "GetCurrentPosition",
         .result = FAILED,
         .ticks = 18,
         .data_in_order = false},
        {.what = "a lost buffer that the restore brings back",
         .method = "Lock",
         .result = DSERR_BUFFERLOST,
         .ticks = 0,
         .data_in_order = true},
    };
    // Where the data stands after 40 ticks when nothing fails.
    SAMPLE3D* control = long_voice();
    entries.start(control);
    ASSERT_EQ(play(control, 40), -1);
    const uint32_t expected_offset = control->offset.load();
    entries.release(control);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        SAMPLE3D* sample = long_voice();
        entries.start(sample);
        ASSERT_EQ(play(sample, 5), -1);
        fake::FakeBuffer* buffer = fake_buffer(sample);
        if (c.ticks == 0) {
            for (int i = 0; i < 4; ++i) {
                buffer->script["Lock"].push_back(DSERR_BUFFERLOST);
            }
            ASSERT_EQ(play(sample, 35), -1);
        } else {
            // A refill that comes due during the fault is done once it is over.
            buffer->sticky[c.method] = c.result;
            ASSERT_EQ(play(sample, c.ticks), -1);
            buffer->sticky.clear();
            ASSERT_EQ(play(sample, 35 - c.ticks), -1);
        }
        EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
        EXPECT_TRUE(reported.empty());
        if (c.data_in_order) {
            EXPECT_EQ(sample->offset.load(), expected_offset) << "a refill was lost or repeated";
        }
        entries.release(sample);
    }
}

TEST_F(StreamFaultTest, FaultsThatComeAndGoDoNotAddUp) {
    SAMPLE3D* sample = long_voice();
    entries.start(sample);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    // Unreadable every other tick for four seconds: never a second on end.
    for (int t = 0; t < 80; ++t) {
        if (t % 2 == 0) {
            buffer->script["GetCurrentPosition"].push_back(FAILED);
        }
        ASSERT_EQ(play(sample, 1), -1) << "tick " << t;
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(StreamFaultTest, TheEndIsEstimatedAtTheRateThatPlays) {
    // 10,000 bytes of 8-bit data recorded at 11,025 Hz: 907 ms at its own rate.
    struct Case {
        const char* what;
        int32_t first_rate; // set and taken before, unless 0
        int32_t rate;
        HRESULT set_frequency;
        uint32_t duration;
    };
    const Case cases[] = {
        {.what = "twice the rate",
         .first_rate = 0,
         .rate = 22050,
         .set_frequency = DS_OK,
         .duration = 453},
        {.what = "0 plays the data's own rate",
         .first_rate = 22050,
         .rate = 0,
         .set_frequency = DS_OK,
         .duration = 907},
        {.what = "a rate DirectSound refuses leaves the one before",
         .first_rate = 0,
         .rate = 300000,
         .set_frequency = FAILED,
         .duration = 907},
        {.what = "a refused rate after a change",
         .first_rate = 22050,
         .rate = 2205000,
         .set_frequency = FAILED,
         .duration = 453},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SAMPLE3D* sample = voice_with_data(10000, 8, 11025);
        if (c.first_rate != 0) {
            entries.set_playback_rate(sample, c.first_rate);
        }
        fake_buffer(sample)->script["SetFrequency"].push_back(c.set_frequency);
        entries.set_playback_rate(sample, c.rate);
        EXPECT_EQ(entries.playback_rate(sample), static_cast<uint32_t>(c.rate))
            << "the getter answers what was set";
        fake::host().now_ms = 5000;
        entries.start(sample);
        EXPECT_EQ(sample->finish_time.load(), 5000u + c.duration);
        entries.release(sample);
    }
}

TEST_F(StreamFaultTest, ARateChangeWhilePlayingRescalesWhatIsStillToBeHeard) {
    // Started at 1000 ms: both halves, 743 ms of 16-bit data at 22,050 Hz,
    // are still to be heard when the rate changes 100 ms later.
    struct Case {
        const char* what;
        int32_t rate;
        HRESULT set_frequency;
        uint32_t finish;
    };
    const Case cases[] = {
        {.what = "doubled: the rest plays in half the time",
         .rate = 44100,
         .set_frequency = DS_OK,
         .finish = 1100 + 643 / 2},
        {.what = "halved: in twice the time",
         .rate = 11025,
         .set_frequency = DS_OK,
         .finish = 1100 + 643 * 2},
        {.what = "0 plays the data's own rate", .rate = 0, .set_frequency = DS_OK, .finish = 1743},
        {.what = "a rate DirectSound refuses changes nothing",
         .rate = 300000,
         .set_frequency = FAILED,
         .finish = 1743},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SAMPLE3D* sample = long_voice();
        fake::host().now_ms = 1000;
        entries.start(sample);
        ASSERT_EQ(sample->finish_time.load(), 1743u);
        fake::host().now_ms = 1100;
        fake_buffer(sample)->script["SetFrequency"].push_back(c.set_frequency);
        entries.set_playback_rate(sample, c.rate);
        EXPECT_EQ(sample->finish_time.load(), c.finish);
        entries.release(sample);
    }
}

TEST_F(StreamFaultTest, ALongPlaysEndIsNotRoundedEarlierRefillByRefill) {
    // 10 s of 16-bit data at 22,050 Hz, refilled 16,384 bytes (371.5 ms) at a
    // time while the cursor runs at the data's rate: the estimate stays ahead
    // of the clock, and its end is the data's length to the millisecond.
    SAMPLE3D* sample = long_voice();
    fake::host().now_ms = 1000;
    entries.start(sample);
    while (sample->offset.load() < 441000u && play(sample, 1) == -1) {
    }
    ASSERT_EQ(sample->offset.load(), 441000u);
    EXPECT_EQ(sample->finish_time.load(), 1000u + 10000u);
}

TEST_F(StreamFaultTest, AfterAnUnderrunTheRefilledHalfIsHeardOnceTheOtherHasPlayed) {
    // Started at 1000 ms with 743 ms of 16-bit 22,050 Hz data in the buffer;
    // the next tick after 1050 comes only at 1770 (a stalled host), with the
    // cursor 1189 bytes into the first half again. Half two, refilled now,
    // is heard after the 15,195 bytes left of half one: 344.6 ms, then its
    // own 371.5 ms.
    SAMPLE3D* sample = long_voice();
    fake::host().now_ms = 1000;
    entries.start(sample);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    fake::host().now_ms = 1050;
    buffer->play_cursor = 2205;
    stream_service(0);
    ASSERT_EQ(sample->finish_time.load(), 1743u);
    fake::host().now_ms = 1770;
    buffer->play_cursor = 1189;
    stream_service(0);
    EXPECT_EQ(sample->finish_time.load(), 1770u + (16384u + 15195u) * 1000u / 44100u);
}

TEST_F(StreamFaultTest, ARestartEstimatesItsEndAfresh) {
    // Restarted after a second: the buffer is written anew, two halves of it,
    // whose milliseconds are not rounded down one by one.
    SAMPLE3D* sample = long_voice();
    entries.start(sample);
    play(sample, 20);
    entries.start(sample);
    EXPECT_EQ(sample->finish_time.load(),
              fake::host().now_ms + 2 * HALF_BUFFER_BYTES * 1000u / 44100u);

    // Ended, then a short sound: its end comes when its own data has played,
    // not after what the long one wrote.
    play(sample, 20);
    entries.end(sample);

    std::vector<uint8_t> short_data(13230, 0x11); // 300 ms
    const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, short_data.data(), 13230, 22050, 16, 1};
    ASSERT_EQ(entries.set_data(sample, &info), 1);
    entries.set_end_callback(8, sample, report);
    const uint32_t started = fake::host().now_ms;
    entries.start(sample);
    EXPECT_EQ(sample->finish_time.load(), started + 300u);
    play(sample, 6);
    EXPECT_EQ(reported, std::vector<uint32_t>{8}) << "reported at its own end";
}

TEST_F(StreamFaultTest, AReportedVoiceIsStillServedAfterACursorItCouldNotRead) {
    // 300 ms of data, reported, then playing the silence after it until the
    // host ends it: a cursor that could not be read once must be read again,
    // or the buffer would never be refilled and loop what it last held.
    SAMPLE3D* sample = voice_with_data(13230);
    entries.set_end_callback(9, sample, report);
    entries.start(sample);
    ASSERT_EQ(play(sample, 10), -1);
    ASSERT_EQ(reported, std::vector<uint32_t>{9});
    ASSERT_EQ(sample->status.load(), STATUS_PLAYING_EOS_SENT);

    fake::FakeBuffer* buffer = fake_buffer(sample);
    buffer->script["GetCurrentPosition"].push_back(FAILED);
    ASSERT_EQ(play(sample, 1), -1);
    fake::world().clear_log();
    ASSERT_EQ(play(sample, 10), -1);
    int reads = 0;
    for (const std::string& call : fake::world().texts(buffer->name)) {
        reads += call.find("GetCurrentPosition") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(reads, 10) << "one cursor read a tick";
    EXPECT_EQ(reported.size(), 1u);
}

} // namespace
