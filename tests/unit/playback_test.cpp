// Start, stop, resume and end; the playback setters and getters, the status
// query and the count of playing voices.

#include <climits>

#include "engine/stream.h"
#include "engine/stream_state.h"
#include "tests/support/voice_fixture.h"

namespace {

// Each test drives the playback entries against the fake host and its DirectSound buffers, then
// checks the voice's atomics and the log of calls. Many tests write status, offset or length
// straight into the voice to set up a state and then call one entry, so what changes afterwards is
// that entry's doing. Nothing runs by itself: a tick is a call of stream_service, and the play
// cursor and the clock are set by hand where a test needs them. The log is cleared just before the
// step under test wherever earlier steps made calls of their own.
class PlaybackTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
    }
    // Tells where a fill began reading: the first 64 bytes of the buffer must equal the voice's
    // data from the given offset on. The data must reach at least 64 bytes past that offset, and
    // two offsets can be told apart only where the data at them differs.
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
    // The two voices lack one thing each, the length or the pointer, so either one alone has to be
    // enough to refuse the start.
    SAMPLE3D* no_length = voice_with_data(1000);
    no_length->length.store(0);
    SAMPLE3D* no_pointer = voice_with_data(1000);
    no_pointer->data.store(nullptr);
    const int releases_before = fake::host().mutex_releases;
    for (SAMPLE3D* sample : {no_length, no_pointer}) {
        // A nonzero offset, so that a start that rewound before it looked for data would show up
        // as 0.
        sample->offset.store(300);
        entries.start(sample);
        entries.resume(sample);
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
        EXPECT_EQ(sample->offset.load(), 300u);
    }
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(fake::host().mutex_releases, releases_before) << "the voices were not taken";
}

TEST_F(PlaybackTest, StartHaltsFillsBothHalvesAndPlaysLooping) {
    SAMPLE3D* sample = voice_with_data(100000);
    // Start ignores this offset; the fill below has to begin at byte 0, where a resume would begin
    // at 5000.
    sample->offset.store(5000);
    entries.start(sample);
    // The expected order is halt, fill, play: both halves of 16,384 bytes are written before Play,
    // so the cursor meets no old data. The last argument of Play is DSBPLAY_LOOPING, which makes
    // the buffer wrap round while the ticks refill it.
    std::vector<std::string> calls = halt_calls("buf1");
    calls.insert(calls.end(),
                 {"buf1.Lock(0,16384,0)", "buf1.Unlock(0,16384,-1,0)", "buf1.Lock(16384,16384,0)",
                  "buf1.Unlock(16384,16384,-1,0)", "buf1.Play(0,0,1)"});
    EXPECT_EQ(fake::world().texts(), calls);
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
    EXPECT_EQ(sample->offset.load(), VOICE_BUFFER_BYTES) << "from the first byte";
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
    EXPECT_TRUE(starts_with_data_at(sample, 0));
    EXPECT_TRUE(fake_buffer(sample)->playing);

    // Again while playing: from the first byte once more.
    stream_service(0);
    // The tick before saw the cursor in the first half. At 16,500 it is 116 bytes into the second,
    // so the next tick may refill the first half, and the offset goes from 32,768 to 49,152.
    fake_buffer(sample)->play_cursor = 16500;
    stream_service(0);
    EXPECT_EQ(sample->offset.load(), VOICE_BUFFER_BYTES + HALF_BUFFER_BYTES);
    entries.start(sample);
    EXPECT_EQ(sample->offset.load(), VOICE_BUFFER_BYTES);
    EXPECT_EQ(fake_buffer(sample)->play_cursor, 0u);
    EXPECT_TRUE(starts_with_data_at(sample, 0));
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
}

TEST_F(PlaybackTest, StopActsOnAPlainlyPlayingVoiceOnly) {
    // A voice whose end has already been reported, STATUS_PLAYING_EOS_SENT, counts as not playing
    // here, so a stop must not turn it into a stopped one.
    const uint32_t statuses[] = {STATUS_DONE, STATUS_STOPPED, STATUS_FREE, STATUS_PLAYING_EOS_SENT};
    SAMPLE3D* sample = voice_with_data(100000);
    for (uint32_t s : statuses) {
        SCOPED_TRACE(s);
        sample->status.store(s);
        entries.stop(sample);
        EXPECT_EQ(sample->status.load(), s);
    }
    EXPECT_TRUE(fake::world().log.empty());

    sample->status.store(STATUS_DONE);
    entries.set_end_callback(1, sample, report);
    // The first fill takes 32,768 of the 100,000 bytes and reaches no pass end, so the count is
    // still 3 when the stop comes and any change to it would be the stop's.
    sample->loop_count.store(3);
    entries.start(sample);
    fake::world().clear_log();
    entries.stop(sample);
    EXPECT_EQ(sample->status.load(), STATUS_STOPPED);
    EXPECT_EQ(fake::world().texts(), halt_calls("buf1"));
    // The offset is how far the data has been written, not how far it has been heard; a stop
    // leaves it at the end of the fill.
    EXPECT_EQ(sample->offset.load(), VOICE_BUFFER_BYTES);
    EXPECT_EQ(sample->loop_count.load(), 3);
    EXPECT_TRUE(reported.empty());
}

TEST_F(PlaybackTest, ResumeGoesOnFromTheOffset) {
    const uint32_t resumable[] = {STATUS_STOPPED, STATUS_DONE, STATUS_PLAYING_EOS_SENT};
    for (uint32_t s : resumable) {
        SCOPED_TRACE(s);
        SAMPLE3D* sample = voice_with_data(100000);
        entries.start(sample);
        sample->status.store(s);
        // Far enough from the end for a whole fill: bytes 40,000 to 72,767 are written and the
        // offset ends at 72,768, with no loop or end involved.
        sample->offset.store(40000);
        entries.resume(sample);
        EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
        EXPECT_EQ(sample->offset.load(), 40000u + VOICE_BUFFER_BYTES);
        EXPECT_TRUE(starts_with_data_at(sample, 40000));
        EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
        EXPECT_TRUE(fake_buffer(sample)->playing);
        entries.release(sample);
    }

    // Playing or free: nothing.
    SAMPLE3D* sample = voice_with_data(100000);
    entries.start(sample);
    // The voice really is playing in both passes; only the stored status differs. A resume that
    // went ahead would halt or refill the buffer and move the offset on from 32,768.
    for (uint32_t s : {STATUS_PLAYING, STATUS_FREE}) {
        sample->status.store(s);
        fake::world().clear_log();
        entries.resume(sample);
        EXPECT_TRUE(fake::world().log.empty());
        EXPECT_EQ(sample->status.load(), s);
        EXPECT_EQ(sample->offset.load(), VOICE_BUFFER_BYTES);
    }
}

TEST_F(PlaybackTest, EndHaltsWithoutAReportAndKeepsThePlace) {
    SAMPLE3D* sample = voice_with_data(100000);
    entries.set_end_callback(1, sample, report);
    sample->loop_count.store(4);
    entries.start(sample);
    entries.end(sample);
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_FALSE(fake_buffer(sample)->playing);
    EXPECT_EQ(sample->offset.load(), VOICE_BUFFER_BYTES);
    EXPECT_EQ(sample->loop_count.load(), 4);
    EXPECT_TRUE(reported.empty());

    // End leaves the voice done, which is a status resume accepts, and the offset at 32,768, so
    // the fill begins with the first byte not yet written.
    entries.resume(sample); // a resume goes on from the offset
    EXPECT_TRUE(starts_with_data_at(sample, VOICE_BUFFER_BYTES));

    // A slot this test has not allocated: end must leave it free, since marking it done would make
    // it look like a voice in use.
    SAMPLE3D* free_slot = &slot_table[MAX_SLOTS - 1];
    fake::world().clear_log();
    entries.end(free_slot);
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
    // Done needs both conditions: the offset at the length of 10,000 and the clock at finish_time
    // or later. At 2000 the answer is done and at 1999 it is playing; with 9,999 bytes written
    // even 5000 is too early. A status that is not overridden comes back whole, high bits
    // included.
    const Case cases[] = {
        {.stored = STATUS_PLAYING, .offset = 10000, .now = 2000, .answer = STATUS_DONE},
        {.stored = STATUS_PLAYING, .offset = 10000, .now = 5000, .answer = STATUS_DONE},
        {.stored = STATUS_PLAYING_EOS_SENT, .offset = 10000, .now = 2000, .answer = STATUS_DONE},
        {.stored = STATUS_PLAYING, .offset = 10000, .now = 1999, .answer = STATUS_PLAYING},
        {.stored = STATUS_PLAYING, .offset = 9999, .now = 5000, .answer = STATUS_PLAYING},
        {.stored = STATUS_STOPPED, .offset = 10000, .now = 5000, .answer = STATUS_STOPPED},
        {.stored = STATUS_DONE, .offset = 10000, .now = 5000, .answer = STATUS_DONE},
        {.stored = STATUS_FREE, .offset = 10000, .now = 5000, .answer = STATUS_FREE},
        // the low byte decides
        {.stored = STATUS_PLAYING | 0x200, .offset = 10000, .now = 5000, .answer = STATUS_DONE},
        {.stored = STATUS_STOPPED | 0x200,
         .offset = 10000,
         .now = 5000,
         .answer = STATUS_STOPPED | 0x200},
    };
    SAMPLE3D* sample = voice_with_data(10000);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.stored) + " at " + std::to_string(c.now));
        sample->status.store(c.stored);
        sample->offset.store(c.offset);
        sample->finish_time.store(2000);
        fake::host().now_ms = c.now;
        EXPECT_EQ(entries.status(sample), c.answer);
        // The query only works out its answer; the stored status stays as it was, even where the
        // answer is done.
        EXPECT_EQ(sample->status.load(), c.stored);
    }

    // All data written means a nonzero offset: an empty voice is not done.
    sample->status.store(STATUS_PLAYING);
    // The clock is still at 5000 and finish_time at 2000 from the last case, and offset equals
    // length at 0, so only the rule about a nonzero offset keeps the answer at playing.
    sample->length.store(0);
    sample->offset.store(0);
    EXPECT_EQ(entries.status(sample), STATUS_PLAYING);
}

TEST_F(PlaybackTest, AFreeVoiceAnswersFreeAndZeroAndTakesNoSettings) {
    SAMPLE3D* sample = voice_with_data(10000);
    // The offset, rate, length and loop count kept in the voice are all nonzero, so the zeros
    // answered below can't have been read from it.
    sample->offset.store(10);
    sample->status.store(STATUS_FREE);
    EXPECT_EQ(entries.status(sample), STATUS_FREE);
    EXPECT_EQ(entries.playback_rate(sample), 0u);
    EXPECT_EQ(entries.offset(sample), 0u);
    EXPECT_EQ(entries.length(sample), 0u);
    EXPECT_EQ(entries.loop_count(sample), 0);
    entries.set_playback_rate(sample, 8000);
    entries.set_offset(sample, 99);
    entries.set_loop_count(sample, 7);
    entries.set_loop_block(sample, 4, 8);
    // The fields still hold what they had before the setters ran. The buffer is still there too,
    // so the empty log shows that the rate was held back because the voice is free.
    EXPECT_EQ(sample->playback_rate.load(), 22050u);
    EXPECT_EQ(sample->offset.load(), 10u);
    EXPECT_EQ(sample->loop_count.load(), 1);
    EXPECT_EQ(sample->loop_start.load(), 0u);
    EXPECT_EQ(sample->loop_end.load(), LOOP_END_OF_DATA);
    EXPECT_TRUE(fake::world().log.empty());
}

// A tick refills one half, 16,384 bytes: faster than that in a tick and its
// jitter (218,453 bytes a second), the cursor would play stale halves. Such
// a rate is kept for the getter and traced, never sent; the voice plays on
// at the rate it played, and its end estimate with it.
TEST_F(PlaybackTest, ARateTooFastToStreamIsKeptButNotSent) {
    struct Case {
        int32_t bits;
        int32_t rate;
        bool sent;
    };
    // The limit is in bytes, so the sample size counts: 109,226 Hz at 16 bits is 218,452 bytes a
    // second and passes, 109,227 Hz is 218,454 and does not. 200,000 Hz is too fast at 16 bits,
    // 400,000 bytes, but fits at 8.
    const Case cases[] = {{16, 109226, true},
                          {16, 109227, false},
                          {16, 200000, false},
                          {8, 200000, true},
                          {8, 218454, false}};
    ASSERT_EQ(entries.activate(0), 0);
    // Set between a deactivation and the next activation, so that the provider is activated with
    // tracing on; the refusal line checked below depends on it.
    fake::host().trace_switch = "1";
    ASSERT_EQ(entries.activate(1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + "-bit at " + std::to_string(c.rate) + " Hz");
        SAMPLE3D* sample = voice_with_data(200000, c.bits);
        entries.start(sample);
        stream_service(0);
        // Taken before the rate changes, to show that a refused rate leaves the end estimate
        // alone.
        const uint32_t finish = sample->finish_time.load();
        fake::world().clear_log();
        fake::host().debug_lines.clear();
        entries.set_playback_rate(sample, c.rate);
        EXPECT_EQ(entries.playback_rate(sample), static_cast<uint32_t>(c.rate));
        if (c.sent) {
            EXPECT_EQ(fake::world().texts(),
                      std::vector<std::string>{fake_buffer(sample)->name + ".SetFrequency(" +
                                               std::to_string(c.rate) + ")"});
            // The rate the voice plays at is kept apart from the one the getter answers; the two
            // differ after a refusal, when this one stays at 22,050.
            EXPECT_EQ(played_rate_of(voice_for(sample)), static_cast<uint32_t>(c.rate));
            EXPECT_TRUE(fake::host().debug_lines.empty());
        } else {
            EXPECT_TRUE(fake::world().log.empty());
            EXPECT_EQ(played_rate_of(voice_for(sample)), 22050u);
            EXPECT_EQ(sample->finish_time.load(), finish);
            EXPECT_EQ(fake::host().debug_lines,
                      std::vector<std::string>{"sorvane: provider: Y3D_set_3D_sample_playback_rate "
                                               "refused: Data rate above 218453 bytes a second"});
        }
        entries.release(sample);
    }
}

TEST_F(PlaybackTest, SettersStoreTheirValuesAsGiven) {
    SAMPLE3D* sample = voice_with_data(10000);
    // Past the end of the 10,000 bytes and odd for 16-bit data, yet stored unchanged.
    entries.set_offset(sample, 123457);
    entries.set_loop_count(sample, -3);
    EXPECT_EQ(entries.offset(sample), 123457u) << "not checked";
    EXPECT_EQ(entries.loop_count(sample), -3);
    EXPECT_EQ(entries.length(sample), 10000u);

    // -1 is a rate of 2^32 - 1 Hz, too fast to stream: kept, never sent.
    for (int32_t rate : {44100, 0, -1}) {
        SCOPED_TRACE(rate);
        fake::world().clear_log();
        entries.set_playback_rate(sample, rate);
        // The signed argument is kept as its 32-bit unsigned pattern, so -1 reads back as
        // 4,294,967,295.
        EXPECT_EQ(entries.playback_rate(sample), static_cast<uint32_t>(rate));
        if (rate == -1) {
            EXPECT_TRUE(fake::world().log.empty());
            continue;
        }
        ASSERT_EQ(fake::world().log.size(), 1u);
        EXPECT_EQ(fake::world().log[0].method, "SetFrequency");
        // A rate of 0 is sent on like any other; DirectSound takes it as DSBFREQUENCY_ORIGINAL,
        // the buffer's own rate.
        EXPECT_EQ(fake::world().log[0].args, std::vector<double>{double(uint32_t(rate))});
        EXPECT_TRUE(fake::world().log[0].host_locked);
    }

    // With no buffer there is nothing to send the rate to, but it still has to be stored.
    SAMPLE3D* bare = entries.allocate(); // no buffer yet
    ASSERT_NE(bare, nullptr);
    fake::world().clear_log();
    entries.set_playback_rate(bare, 11025);
    EXPECT_EQ(bare->playback_rate.load(), 11025u);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(PlaybackTest, TheLoopStartIsRoundedToAWholeSample) {
    struct Case {
        int32_t bits;
        int32_t start;
        uint32_t loop_start;
    };
    // At 16 bits the results follow (start + 1) / 2 * 2 in 32-bit signed arithmetic: 3 gives 4 / 2
    // * 2 = 4, 2 gives 3 / 2 * 2 = 2, and -3 gives -2. At 8 bits a sample is one byte, so each
    // start is already whole.
    const Case cases[] = {
        {.bits = 16, .start = 3, .loop_start = 4},
        {.bits = 16, .start = 2, .loop_start = 2},
        {.bits = 16, .start = 0, .loop_start = 0},
        // truncation toward zero
        {.bits = 16, .start = -3, .loop_start = static_cast<uint32_t>(-2)},
        // the sum wraps at 32 bits
        {.bits = 16, .start = INT_MAX, .loop_start = 0x80000000u},
        {.bits = 8, .start = 3, .loop_start = 3},
        {.bits = 8, .start = 12345, .loop_start = 12345},
        // no data bound since activation: nothing to round to
        {.bits = 0, .start = 3, .loop_start = 3},
        {.bits = 0, .start = -7, .loop_start = static_cast<uint32_t>(-7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, start " + std::to_string(c.start));
        SAMPLE3D* sample = voice_with_data(1000, c.bits);
        entries.set_loop_block(sample, c.start, LOOP_END_OF_DATA);
        EXPECT_EQ(sample->loop_start.load(), c.loop_start);
        EXPECT_EQ(sample->loop_end.load(), LOOP_END_OF_DATA);
        // 17 would fall inside a 16-bit sample; unlike the start, the end is stored as given.
        entries.set_loop_block(sample, c.start, 17);
        EXPECT_EQ(sample->loop_end.load(), 17u) << "not rounded";
        entries.release(sample);
    }
}

TEST_F(PlaybackTest, TheActiveCountCountsPlainlyPlayingVoices) {
    EXPECT_EQ(entries.active_sample_count(), 0);
    SAMPLE3D* a = voice_with_data(100000);
    SAMPLE3D* b = voice_with_data(100000);
    SAMPLE3D* c = voice_with_data(100000);
    entries.start(a);
    entries.start(b);
    entries.start(c);
    EXPECT_EQ(entries.active_sample_count(), 3);
    // Of the three voices one has had its end reported and one is stopped, which leaves only the
    // first in the count.
    b->status = STATUS_PLAYING_EOS_SENT;
    entries.stop(c);
    EXPECT_EQ(entries.active_sample_count(), 1);
    slot_table[MAX_SLOTS - 1].status.store(STATUS_PLAYING); // the last slot counts too
    EXPECT_EQ(entries.active_sample_count(), 2);
    // The slot was never allocated, so it is put back by hand and not released.
    slot_table[MAX_SLOTS - 1].status.store(STATUS_FREE);
}

// Built on ProviderTest, not PlaybackTest, because the provider must not have been activated.
// Every slot says playing, so an answer of 0 can't come from reading the table.
TEST_F(ProviderTest, NoVoiceIsActiveBeforeTheFirstActivation) {
    for (SAMPLE3D& slot : slot_table) {
        slot.status.store(STATUS_PLAYING);
    }
    EXPECT_EQ(entries.active_sample_count(), 0);
    // The table is global and would carry these statuses into later tests. The cast to void
    // pointer is there because the slots hold atomics, for which compilers warn about a plain
    // memset.
    std::memset(static_cast<void*>(slot_table), 0, sizeof slot_table);
}

// A host that passes a null handle gets what a free voice gives, not a crash
// inside its own call.
TEST_F(PlaybackTest, ANullHandleIsTreatedAsAFreeVoice) {
    // The entries in each loop share one signature, which is what lets a braced list of them be
    // walked; those with other parameters are called one by one below.
    for (auto control :
         {entries.release, entries.start, entries.stop, entries.resume, entries.end}) {
        control(nullptr);
    }
    for (auto setter : {entries.set_playback_rate, entries.set_loop_count, entries.set_volume}) {
        setter(nullptr, 5);
    }
    entries.set_offset(nullptr, 5);
    entries.set_loop_block(nullptr, 2, 4);
    entries.set_obstruction(nullptr, 0.5f);
    entries.set_occlusion(nullptr, 0.5f);

    EXPECT_EQ(entries.status(nullptr), STATUS_FREE);
    EXPECT_EQ(entries.playback_rate(nullptr), 0u);
    EXPECT_EQ(entries.offset(nullptr), 0u);
    EXPECT_EQ(entries.length(nullptr), 0u);
    EXPECT_EQ(entries.loop_count(nullptr), 0);
    EXPECT_EQ(entries.volume(nullptr), 0);
    EXPECT_EQ(entries.obstruction(nullptr), 0.0f);
    EXPECT_EQ(entries.occlusion(nullptr), 0.0f);
    EXPECT_EQ(entries.set_end_callback(1, nullptr, report), nullptr);
    EXPECT_TRUE(fake::world().log.empty());
    // No voice is made in this test, so the count can be compared with 0 directly: a null handle
    // is turned away before any voice is taken, and without an error being set.
    EXPECT_EQ(fake::host().mutex_releases, 0);
    EXPECT_EQ(fake::host().error_calls, 0);
}

} // namespace
