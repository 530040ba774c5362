// A playing voice on a DirectSound that fails it: a play always ends and
// reports its end once, a short fault changes nothing, and the end is
// estimated at the rate that really plays.

#include <functional>

#include "engine/stream.h"
#include "engine/stream_state.h"
#include "tests/support/voice_fixture.h"

namespace {

constexpr HRESULT FAILED = static_cast<HRESULT>(0x80004005u);

bool standing = false; // the buffer's cursor does not move as it plays

class StreamFaultTest : public VoiceTest {
  protected:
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
            if (fake::FakeBuffer* b = fake_buffer(sample);
                b != nullptr && b->playing && !standing) {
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

// A broken driver's answers, from a tick on: each case scripts the buffer.
struct Breakage {
    const char* what;
    std::function<void(fake::FakeBuffer*)> apply;
    bool cursor_stands; // the buffer plays, but its cursor never moves
};

const Breakage breakages[] = {
    {"every lock fails", [](fake::FakeBuffer* b) { b->sticky["Lock"] = FAILED; }, false},
    {"the buffer is lost and no restore brings it back",
     [](fake::FakeBuffer* b) { b->sticky["Lock"] = DSERR_BUFFERLOST; }, false},
    {"the cursor cannot be read",
     [](fake::FakeBuffer* b) { b->sticky["GetCurrentPosition"] = FAILED; }, false},
    {"every lock succeeds with lengths that add up only by wrapping",
     [](fake::FakeBuffer* b) {
         for (int i = 0; i < 200; ++i) {
             b->lock_answers.push_back(
                 {DS_OK, 0, 0xFFFFF000u, HALF_BUFFER_BYTES, HALF_BUFFER_BYTES + 0x1000u});
         }
     },
     false},
    {"every lock succeeds without an address",
     [](fake::FakeBuffer* b) {
         for (int i = 0; i < 200; ++i) {
             b->lock_answers.push_back(
                 {DS_OK, fake::NO_ADDRESS, HALF_BUFFER_BYTES, fake::NO_ADDRESS, 0});
         }
     },
     false},
    {"the cursor reads succeed but stand still", [](fake::FakeBuffer*) {}, true},
    {"the cursor answers past the buffer's end",
     [](fake::FakeBuffer* b) {
         for (int i = 0; i < 200; ++i) {
             b->cursor_answers.push_back({DS_OK, VOICE_BUFFER_BYTES + 100u * i});
         }
     },
     false},
};

// A play DirectSound has stopped taking data for ends as an exhausted one
// does, reported once, a second after what it was given can have been
// heard: not before, so that no data still playing is cut short.
// A failing case is named by what breaks.
void PrintTo(const Breakage& b, std::ostream* os) {
    *os << b.what;
}

class BrokenDriverTest : public StreamFaultTest, public ::testing::WithParamInterface<Breakage> {};

TEST_P(BrokenDriverTest, APlayDirectSoundStopsTakingEndsASecondAfterItsDataIsHeard) {
    const Breakage& b = GetParam();
    SAMPLE3D* sample = long_voice();
    entries.start(sample);
    ASSERT_EQ(play(sample, 10), -1);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    b.apply(buffer);
    standing = b.cursor_stands;
    const uint32_t heard_by = sample->finish_time.load();
    const int ended_at = play(sample, 60);
    standing = false;
    buffer->sticky.clear();
    buffer->lock_answers.clear();
    buffer->cursor_answers.clear();
    ASSERT_NE(ended_at, -1) << "still playing";
    const uint32_t ended_ms = fake::host().now_ms;
    EXPECT_GE(ended_ms, heard_by + GIVE_UP_MS) << "given up before its data was heard";
    // The stand-still is noticed once a half has gone by without a refill.
    EXPECT_LE(ended_ms, heard_by + GIVE_UP_MS + 600);
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_FALSE(buffer->playing);
    EXPECT_EQ(reported, std::vector<uint32_t>{7});
    play(sample, 20);
    EXPECT_EQ(reported.size(), 1u) << "reported once";
    EXPECT_EQ(entries.active_sample_count(), 0);
    entries.release(sample);
}

INSTANTIATE_TEST_SUITE_P(Breakages, BrokenDriverTest, ::testing::ValuesIn(breakages));

TEST_F(StreamFaultTest, APlayThatDirectSoundWillNotStartEndsToo) {
    SAMPLE3D* sample = long_voice();
    fake_buffer(sample)->sticky["Play"] = FAILED;
    entries.start(sample);
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
    const uint32_t heard_by = sample->finish_time.load();
    ASSERT_NE(play(sample, 60), -1);
    EXPECT_GE(fake::host().now_ms, heard_by + GIVE_UP_MS);
    EXPECT_LE(fake::host().now_ms, heard_by + GIVE_UP_MS + 600);
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_EQ(reported, std::vector<uint32_t>{7});
}

TEST_F(StreamFaultTest, AClockSetBackDoesNotHoldAFailingVoice) {
    SAMPLE3D* sample = long_voice();
    entries.start(sample);
    ASSERT_EQ(play(sample, 10), -1);
    fake_buffer(sample)->sticky["Lock"] = FAILED;
    ASSERT_EQ(play(sample, 8), -1);
    fake::host().now_ms -= 600000;
    // The wait starts again, for what was still to be heard and the bound.
    EXPECT_NE(play(sample, (GIVE_UP_MS + 372) / 50 + 2), -1)
        << "held for as long as the clock went back";
    EXPECT_EQ(reported, std::vector<uint32_t>{7});
}

// Faults that last a short while, each from five ticks into a play.
struct ShortFault {
    const char* what;
    const char* method;
    HRESULT result;
    int ticks;
    bool data_in_order; // an unreadable cursor loses the crossing, by design
};
const ShortFault short_faults[] = {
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

// A failing case is named by its fault.
void PrintTo(const ShortFault& c, std::ostream* os) {
    *os << c.what;
}

class ShortFaultTest : public StreamFaultTest, public ::testing::WithParamInterface<ShortFault> {};

TEST_P(ShortFaultTest, AShortFaultChangesNothingAndLosesNoData) {
    const ShortFault& c = GetParam();
    // Where the data stands after 40 ticks when nothing fails.
    SAMPLE3D* control = long_voice();
    entries.start(control);
    ASSERT_EQ(play(control, 40), -1);
    const uint32_t expected_offset = control->offset.load();
    entries.release(control);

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

INSTANTIATE_TEST_SUITE_P(Faults, ShortFaultTest, ::testing::ValuesIn(short_faults));

// Cursor reads that fail now and then, however long, do not end a play that
// still streams: it plays its data to the end, reported once by time, at the
// estimate of what was written.
TEST_F(StreamFaultTest, FaultsThatComeAndGoDoNotAddUp) {
    const int periods[] = {2, 3, 5};
    for (int period : periods) {
        SCOPED_TRACE(period);
        reported.clear();
        SAMPLE3D* sample = long_voice();
        entries.start(sample);
        const uint32_t started = fake::host().now_ms;
        fake::FakeBuffer* buffer = fake_buffer(sample);
        int ended_at = -1;
        for (int t = 0; t < 400 && reported.empty(); ++t) {
            if (t % period == 0) {
                buffer->script["GetCurrentPosition"].push_back(FAILED);
            }
            ended_at = play(sample, 1);
            ASSERT_EQ(ended_at, -1) << "given up at tick " << t;
        }
        buffer->script.clear();
        ASSERT_EQ(reported, std::vector<uint32_t>{7}) << "no end at " << fake::host().now_ms;
        EXPECT_EQ(sample->status.load(), STATUS_PLAYING_EOS_SENT);
        EXPECT_EQ(sample->offset.load(), sample->length.load());
        // Ten seconds of data, each half refilled a tick late at worst.
        EXPECT_GE(fake::host().now_ms - started, 10000u);
        EXPECT_LE(fake::host().now_ms - started, 10000u + 40 * 50);
        EXPECT_NE(play(sample, 40), -1) << "not ended by running out";
        EXPECT_EQ(reported.size(), 1u);
        entries.release(sample);
    }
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

// A rate set once the voice is found stuck moves what is still to be heard,
// and the give-up wait with it: the voice is given up GIVE_UP_MS after the
// estimate as it stands, neither before (cutting off buffered sound) nor
// long after.
TEST_F(StreamFaultTest, TheGiveUpWaitFollowsARateSetWhileStuck) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, int32_t>> rates; // at ms (on a tick), rate
        HRESULT set_frequency;
    };
    const Case cases[] = {
        {.what = "halved", .rates = {{1200, 5512}}, .set_frequency = DS_OK},
        {.what = "doubled", .rates = {{1200, 22050}}, .set_frequency = DS_OK},
        {.what = "halved, then the data's own",
         .rates = {{1200, 5512}, {2500, 0}},
         .set_frequency = DS_OK},
        {.what = "quartered late", .rates = {{3500, 2756}}, .set_frequency = DS_OK},
        {.what = "refused", .rates = {{1200, 5512}}, .set_frequency = FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reported.clear();
        // 8-bit data at 11,025 Hz whose cursor cannot be read: stuck from the
        // first tick on, with 2,972 ms of the start's two halves to hear.
        SAMPLE3D* sample = voice_with_data(100000, 8, 11025);
        entries.set_end_callback(7, sample, report);
        fake::host().now_ms = 1000;
        entries.start(sample);
        fake::FakeBuffer* buffer = fake_buffer(sample);
        buffer->sticky["GetCurrentPosition"] = FAILED;
        buffer->sticky["SetFrequency"] = c.set_frequency;
        size_t next_rate = 0;
        int ended = -1;
        for (int t = 0; t < 300 && ended == -1; ++t) {
            // Each rate is set between two ticks, on the clock of the first.
            if (next_rate < c.rates.size() && fake::host().now_ms == c.rates[next_rate].first) {
                entries.set_playback_rate(sample, c.rates[next_rate].second);
                ++next_rate;
            }
            ended = play(sample, 1);
        }
        ASSERT_NE(ended, -1) << "still playing";
        const uint32_t due = sample->finish_time.load() + GIVE_UP_MS;
        EXPECT_GE(fake::host().now_ms, due) << "given up before its buffered sound was heard";
        EXPECT_LT(fake::host().now_ms, due + 50) << "given up a tick or more late";
        EXPECT_EQ(reported, std::vector<uint32_t>{7});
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

namespace {

// DirectSound's answers to a refill, with the cursor put by hand.
class RefillAnswerTest : public VoiceTest {};

constexpr int64_t NONE = fake::NO_ADDRESS;

// Lock answers a refill refuses: nothing is written, and the half stays due.
struct RefusedLock {
    const char* what;
    fake::LockAnswer answer;
    const char* unlock;
};
const RefusedLock refused_locks[] = {
    {"lengths that add up only by wrapping",
     {DS_OK, 0, 0xFFFFF000u, HALF_BUFFER_BYTES, HALF_BUFFER_BYTES + 0x1000u},
     "Unlock(0,4294963200,16384,20480)"},
    {"no first address", {DS_OK, NONE, HALF_BUFFER_BYTES, NONE, 0}, "Unlock(-1,16384,-1,0)"},
    {"a success code other than 0", {1, 0, HALF_BUFFER_BYTES, NONE, 0}, "Unlock(0,16384,-1,0)"},
};

// A failing case is named by the answer.
void PrintTo(const RefusedLock& c, std::ostream* os) {
    *os << c.what;
}

class RefusedLockTest : public RefillAnswerTest,
                        public ::testing::WithParamInterface<RefusedLock> {};

TEST_P(RefusedLockTest, ARefusedLockAnswerWritesNothingAndTheHalfStaysDue) {
    const RefusedLock& c = GetParam();
    SAMPLE3D* sample = voice_due_at_first_half();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    const std::vector<uint8_t> before = buffer->memory;
    const uint32_t offset = sample->offset.load();
    const uint32_t finish = sample->finish_time.load();
    buffer->lock_answers.push_back(c.answer);
    stream_service(0);
    EXPECT_EQ(fake::world().texts(),
              (std::vector<std::string>{"buf1.GetCurrentPosition()", "buf1.Lock(0,16384,0)",
                                        std::string("buf1.") + c.unlock}));
    EXPECT_EQ(buffer->memory, before) << "written into";
    EXPECT_EQ(sample->offset.load(), offset);
    EXPECT_EQ(sample->finish_time.load(), finish);
    // The next tick refills the same half.
    fake::world().clear_log();
    fake::host().now_ms += 50;
    stream_service(0);
    EXPECT_EQ(fake::world().texts(),
              (std::vector<std::string>{"buf1.GetCurrentPosition()", "buf1.Lock(0,16384,0)",
                                        "buf1.Unlock(0,16384,-1,0)"}));
    EXPECT_EQ(sample->offset.load(), offset + HALF_BUFFER_BYTES);
    entries.release(sample);
}

INSTANTIATE_TEST_SUITE_P(Answers, RefusedLockTest, ::testing::ValuesIn(refused_locks));

// A driver that hands a half back in two regions gets the half's bytes
// across both, in order: the data moves on by a whole half.
TEST_F(RefillAnswerTest, AHalfHandedBackInTwoRegionsIsWrittenAcrossBoth) {
    SAMPLE3D* sample = voice_due_at_first_half();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    const uint32_t offset = sample->offset.load();
    // The half's first 6,000 bytes at 10,000, the rest from 20,000.
    buffer->lock_answers.push_back({DS_OK, 10000, 6000, 20000, HALF_BUFFER_BYTES - 6000});
    stream_service(0);
    EXPECT_EQ(sample->offset.load(), offset + HALF_BUFFER_BYTES);
    const uint8_t* data = sample->data.load();
    EXPECT_EQ(0, std::memcmp(buffer->memory.data() + 10000, data + offset, 6000));
    EXPECT_EQ(0, std::memcmp(buffer->memory.data() + 20000, data + offset + 6000,
                             HALF_BUFFER_BYTES - 6000));
    EXPECT_EQ(fake::world().texts().back(), "buf1.Unlock(10000,6000,20000,10384)");
}

// Silence after the data runs across both regions too.
TEST_F(RefillAnswerTest, SilenceAfterTheDataRunsAcrossBothRegions) {
    SAMPLE3D* sample = voice_with_data(40000);
    entries.start(sample);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    buffer->play_cursor = 100;
    stream_service(0);
    buffer->play_cursor = 17000;
    // 7,232 bytes of data are left: they end inside the first region.
    buffer->memory.assign(VOICE_BUFFER_BYTES, 0x5A);
    buffer->lock_answers.push_back({DS_OK, 0, 8192, HALF_BUFFER_BYTES, 8192});
    stream_service(0);
    EXPECT_EQ(sample->offset.load(), 40000u);
    EXPECT_EQ(buffer->memory[7231], sample->data.load()[39999]);
    EXPECT_EQ(buffer->memory[7232], 0x00);
    EXPECT_EQ(buffer->memory[8191], 0x00);
    EXPECT_EQ(buffer->memory[8192], 0x5A) << "outside both regions";
    EXPECT_EQ(buffer->memory[HALF_BUFFER_BYTES], 0x00);
    EXPECT_EQ(buffer->memory[HALF_BUFFER_BYTES + 8191], 0x00);
    EXPECT_EQ(buffer->memory[HALF_BUFFER_BYTES + 8192], 0x5A);
}

// Once all data has been heard, the voice stays done whatever the clock
// reads later: half its range on, or set back; a rate change does not move
// the end; new data to play makes it one to reach again.
TEST_F(RefillAnswerTest, AReachedEstimateStaysReached) {
    for (bool with_callback : {true, false}) {
        SCOPED_TRACE(with_callback ? "with a callback" : "without");
        reported.clear();
        SAMPLE3D* sample = voice_with_data(10000);
        if (with_callback) {
            entries.set_end_callback(3, sample, report);
        }
        entries.start(sample);
        const uint32_t finish = sample->finish_time.load();
        fake::host().now_ms = finish;
        stream_service(0);
        EXPECT_EQ(reported.size(), with_callback ? 1u : 0u);
        EXPECT_EQ(entries.status(sample), STATUS_DONE);
        // The service stops (a timer that has stopped, a cursor that stands).
        for (uint32_t later : {0x80000000u, 0xFFFFFF00u, 0x7FFFFFFFu}) {
            fake::host().now_ms = finish + later;
            EXPECT_EQ(entries.status(sample), STATUS_DONE) << later;
        }
        fake::host().now_ms = finish - 5000;
        EXPECT_EQ(entries.status(sample), STATUS_DONE) << "clock set back";
        entries.set_playback_rate(sample, 11025);
        EXPECT_EQ(sample->finish_time.load(), finish) << "a reached end moved";
        stream_service(0);
        EXPECT_EQ(reported.size(), with_callback ? 1u : 0u) << "reported again";
        // Data left to play again: the estimate is the clock's to reach.
        entries.set_offset(sample, 0);
        EXPECT_NE(entries.status(sample), STATUS_DONE);
        entries.release(sample);
    }
}

// The mark never brings a first report forward: a clock set back before
// the estimate delays it, even if the estimate was reached before.
TEST_F(RefillAnswerTest, AReportStillWaitsForTheClock) {
    SAMPLE3D* sample = voice_with_data(10000);
    entries.start(sample);
    const uint32_t finish = sample->finish_time.load();
    fake::host().now_ms = finish;
    stream_service(0); // reached, with no callback to report to
    entries.set_end_callback(3, sample, report);
    fake::host().now_ms = finish - 100;
    stream_service(0);
    EXPECT_TRUE(reported.empty()) << "reported before the clock reached the estimate";
    fake::host().now_ms = finish;
    stream_service(0);
    EXPECT_EQ(reported, std::vector<uint32_t>{3});
}

} // namespace

namespace {

// A refill that keeps failing while the cursor plays on into the half that
// was due: once a lock works again, the half refilled is the one the cursor
// is not in, so nothing is written behind the cursor.
TEST_F(RefillAnswerTest, ARetriedRefillNeverWritesTheHalfThatPlays) {
    SAMPLE3D* sample = voice_with_data(441000);
    entries.start(sample);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    const auto tick = [buffer](DWORD cursor) {
        buffer->play_cursor = cursor;
        fake::host().now_ms += 50;
        stream_service(0);
    };
    tick(100);
    tick(17000); // the first half refilled
    tick(30000);
    const uint32_t offset = sample->offset.load();
    buffer->sticky["Lock"] = static_cast<HRESULT>(0x80004005u);
    tick(1000); // the second half due, and not refilled
    tick(9000);
    tick(17000); // on into the half that was due
    buffer->sticky.clear();
    fake::world().clear_log();
    tick(20000);
    EXPECT_EQ(fake::world().texts("buf1"),
              (std::vector<std::string>{"buf1.GetCurrentPosition()", "buf1.Lock(0,16384,0)",
                                        "buf1.Unlock(0,16384,-1,0)"}));
    EXPECT_EQ(sample->offset.load(), offset + HALF_BUFFER_BYTES);
    EXPECT_EQ(0, std::memcmp(buffer->memory.data(), sample->data.load() + offset, 64));
    // The stale half plays out; the next crossing refills it in turn.
    fake::world().clear_log();
    tick(1000);
    EXPECT_EQ(fake::world().texts("buf1")[1], "buf1.Lock(16384,16384,0)");
}

} // namespace
