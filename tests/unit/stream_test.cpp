// The streaming service and the half-buffer refill: cursor crossings, loop
// passes, silence after the data, the finish time and both ways a voice ends.

#include <climits>

#include "engine/stream.h"
#include "tests/support/voice_fixture.h"

namespace {

// A second callback whose address differs from that of the fixture's report, so the test of
// replaced callbacks can tell which of the two comes back.
void HOST_CALL other_report(uint32_t) {}

// A half-open range of byte positions in the sample's data: from is played, to is not. A piece
// whose two ends are equal is empty, which is how a case says that nothing repeats.
struct Piece {
    uint32_t from;
    uint32_t to;
};

// Drives a voice by hand against the fake buffer: a test sets the play cursor and the clock, ticks
// the service, then compares the buffer's bytes, the call log and the voice's fields. The helpers
// depend on one order of calls: the voice is started, one tick records a cursor, and only then can
// a crossing be seen. Bytes are judged by building the wanted sequence from pieces of the data and
// looking for the first position that differs.
class StreamTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
    }

    // Moves the play cursor into the other half and ticks, so that the half
    // just left is refilled. Answers that half.
    static uint32_t cross(SAMPLE3D* sample) {
        // Needs a cursor recorded by an earlier tick. From 0 it moves to 16500 and answers 0, from
        // 16500 it moves to 100 and answers 1, so repeated calls refill the halves in turn.
        fake::FakeBuffer* buffer = fake_buffer(sample);
        // Position 16384 itself still counts as the first half, as in the service, hence the
        // strict comparison.
        const bool in_second = buffer->play_cursor > HALF_BUFFER_BYTES;
        buffer->play_cursor = in_second ? 100 : 16500;
        tick();
        return in_second ? 1 : 0;
    }

    // Starts the voice and follows it through some refills: the bytes in the
    // order they are played, the buffer as the start filled it and then each
    // half as it was refilled.
    std::vector<uint8_t> play_through(SAMPLE3D* sample, int refills) {
        // Each refill adds 16384 bytes to the 32768 of the start, so four refills give 98304
        // bytes. The voice must be ready to start, with its loop fields already set, because the
        // start itself fills the whole buffer.
        entries.start(sample);
        tick(); // the first tick only records the cursor
        fake::FakeBuffer* buffer = fake_buffer(sample);
        // Copied before the first crossing, since a refill overwrites a half in place and the
        // bytes of the start would be lost.
        std::vector<uint8_t> heard = buffer->memory;
        for (int i = 0; i < refills; ++i) {
            const uint32_t half = cross(sample);
            // The half just refilled is what will be heard after the half now playing, so
            // appending it keeps the playing order.
            const auto first = buffer->memory.begin() + half * HALF_BUFFER_BYTES;
            heard.insert(heard.end(), first, first + HALF_BUFFER_BYTES);
        }
        return heard;
    }

    // The given pieces of the data, then the repeated piece for ever if there
    // is one, else silence; cut to a total length.
    static std::vector<uint8_t> expected(const SAMPLE3D* sample, std::vector<Piece> pieces,
                                         Piece forever, uint8_t silence, size_t total) {
        // Reads the bytes through the sample's own data pointer, so it must run before the voice
        // is released, and the pieces must lie inside the data.
        std::vector<uint8_t> out;
        auto add = [&](Piece p) {
            // The size is tested at each byte, so a piece may be cut in its middle and the result
            // is never longer than total.
            for (uint32_t i = p.from; i < p.to && out.size() < total; ++i) {
                out.push_back(sample->data.load()[i]);
            }
        };
        for (Piece p : pieces) {
            add(p);
        }
        // Testing for an empty piece first is what lets this loop end: adding nothing would never
        // bring the size up to total.
        while (forever.to > forever.from && out.size() < total) {
            add(forever);
        }
        // Pads with silence when the pieces run out early, and changes nothing when total is
        // already reached.
        out.resize(total, silence);
        return out;
    }

    // SIZE_MAX means equal. Otherwise the answer is the index of the first differing byte, or the
    // shorter length when one vector is the beginning of the other, so a failure shows a position
    // instead of two long dumps.
    static size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            if (a[i] != b[i]) {
                return i;
            }
        }
        return a.size() == b.size() ? SIZE_MAX : std::min(a.size(), b.size());
    }
};

TEST_F(StreamTest, TheFirstTickAfterAStartOnlyRecordsTheCursor) {
    SAMPLE3D* sample = voice_with_data(40000);
    entries.start(sample);
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
    // 20000 lies in the second half, yet no Lock may follow: with no earlier cursor there is
    // nothing to have crossed from.
    fake_buffer(sample)->play_cursor = 20000;
    fake::world().clear_log();
    tick();
    EXPECT_EQ(fake::world().texts(), std::vector<std::string>{"buf1.GetCurrentPosition()"});
    EXPECT_EQ(sample->last_play_cursor.load(), 20000u);
}

TEST_F(StreamTest, RefillsFollowTheCursorAcrossTheHalfBoundaries) {
    struct Case {
        // The cursor recorded by the first tick; its half is the one refilled when the next cursor
        // lies in the other half.
        uint32_t last;
        uint32_t now;
        int refilled; // half, or -1 for none
    };
    // The half changes between 16384 and 16385. So 16000 to 16384 refills nothing, 16384 to 16500
    // refills half 0, and 30000 to 1000 refills half 1 because the cursor has come round to the
    // start of the buffer.
    const Case cases[] = {
        // Exactly at the boundary is still the first half.
        {.last = 16000, .now = HALF_BUFFER_BYTES, .refilled = -1},
        {.last = HALF_BUFFER_BYTES, .now = 16500, .refilled = 0},
        {.last = 16000, .now = 16500, .refilled = 0},
        {.last = 0, .now = HALF_BUFFER_BYTES + 1, .refilled = 0},
        {.last = 30000, .now = 1000, .refilled = 1},
        {.last = 32000, .now = 0, .refilled = 1},
        {.last = 100, .now = 8000, .refilled = -1},
        {.last = 20000, .now = 30000, .refilled = -1},
        {.last = HALF_BUFFER_BYTES + 1, .now = 17000, .refilled = -1},
        {.last = 5000, .now = 5000, .refilled = -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.last) + " -> " + std::to_string(c.now));
        // Long enough that the start and one more half do not reach the end of the data: 32768 +
        // 16384 = 49152 bytes of 200000. A refill therefore moves the offset by exactly one half.
        SAMPLE3D* sample = voice_with_data(200000);
        entries.start(sample);
        fake::FakeBuffer* buffer = fake_buffer(sample);
        buffer->play_cursor = c.last;
        // Records the first cursor. The log is cleared only after this, so it holds the calls of
        // the second tick alone.
        tick();
        const uint32_t offset = sample->offset.load();
        buffer->play_cursor = c.now;
        fake::world().clear_log();
        tick();
        // The buffer's name is taken from the fake because each case starts a voice of its own and
        // the name need not be the same.
        std::vector<std::string> want = {buffer->name + ".GetCurrentPosition()"};
        if (c.refilled >= 0) {
            const std::string at = std::to_string(c.refilled * HALF_BUFFER_BYTES);
            const std::string half = std::to_string(HALF_BUFFER_BYTES);
            want.push_back(buffer->name + ".Lock(" + at + "," + half + ",0)");
            want.push_back(buffer->name + ".Unlock(" + at + "," + half + ",-1,0)");
        }
        // The whole log is compared, so a Lock in a case without a crossing fails as surely as a
        // missing one.
        EXPECT_EQ(fake::world().texts(), want);
        EXPECT_EQ(sample->offset.load(), offset + (c.refilled >= 0 ? HALF_BUFFER_BYTES : 0));
        EXPECT_EQ(sample->last_play_cursor.load(), c.now);
        entries.release(sample);
    }
}

// A count above 1 is lowered at the end of a pass, and at 1 the last pass runs beyond the loop end
// to the end of the data. With 3 that is [0, 12000), [4000, 12000), then [4000, 20000): 36000
// bytes, and silence up to 98304. A count of 0 stays 0 and repeats without end.
TEST_F(StreamTest, LoopCountsPlayTheLoopBlockBetweenTheFirstAndTheLastPass) {
    // Data of 20000 bytes, loop block [4000, 12000).
    struct Case {
        int32_t loop_count;
        std::vector<Piece> pieces;
        Piece forever = {};  // repeated for ever after the pieces, unless empty
        int32_t count_after; // loop_count after 32768 + 4 x 16384 bytes
    };
    const Piece block{4000, 12000};
    // For the negative counts the first pass ends at 12000 and the next ones 8000 bytes apart. Of
    // the remaining 86304 bytes ten whole blocks fit, which makes 11 ends, so -1 becomes -12 and
    // -7 becomes -18.
    const Case cases[] = {
        {.loop_count = 1, .pieces = {{0, 20000}}, .count_after = 1},
        {.loop_count = 2, .pieces = {{0, 12000}, {4000, 20000}}, .count_after = 1},
        {.loop_count = 3, .pieces = {{0, 12000}, block, {4000, 20000}}, .count_after = 1},
        {.loop_count = 5,
         .pieces = {{0, 12000}, block, block, block, {4000, 20000}},
         .count_after = 1},
        {.loop_count = 0, .pieces = {{0, 12000}}, .forever = block, .count_after = 0},
        // Counted down at each of the 11 pass ends, never reaching 1.
        {.loop_count = -1, .pieces = {{0, 12000}}, .forever = block, .count_after = -12},
        {.loop_count = -7, .pieces = {{0, 12000}}, .forever = block, .count_after = -18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loop_count);
        SAMPLE3D* sample = voice_with_data(20000);
        entries.set_loop_count(sample, c.loop_count);
        entries.set_loop_block(sample, 4000, 12000);
        const std::vector<uint8_t> heard = play_through(sample, 4);
        // Built while the voice still holds its data, and before the release below.
        const std::vector<uint8_t> want = expected(sample, c.pieces, c.forever, 0x00, heard.size());
        EXPECT_EQ(first_difference(heard, want), SIZE_MAX);
        EXPECT_EQ(sample->loop_count.load(), c.count_after);
        EXPECT_EQ(reported.size(), 0u);
        entries.release(sample);
    }
}

TEST_F(StreamTest, LoopCountsWrapAtThirtyTwoBits) {
    SAMPLE3D* sample = voice_with_data(20000);
    // Stored straight into the fields, as is the status, so that one refill can be called without
    // starting the voice.
    sample->loop_count.store(INT_MIN);
    sample->loop_start.store(0);
    sample->loop_end.store(8192);
    sample->status.store(STATUS_PLAYING);
    // The half holds two passes of 8192 bytes. The end of the first lowers INT_MIN by one, which
    // must wrap to INT_MAX.
    EXPECT_EQ(fill_half(holding(sample), 0, HALF_BUFFER_BYTES), 0u);
    EXPECT_EQ(sample->loop_count.load(), INT_MAX);
    // The second pass fills the half exactly. Its end is dealt with only when more bytes are
    // wanted, so the offset rests at the loop end instead of going back to 0, and the count has
    // dropped once, not twice.
    EXPECT_EQ(sample->offset.load(), 8192u);
}

TEST_F(StreamTest, ALoopEndAtOrPastTheLengthEndsEveryPassAtTheEndOfTheData) {
    // Covers the end marker, the exact length, one byte more and far more. In each case the first
    // pass is [0, 10000) and the second [4000, 10000), 16000 bytes in all, and nothing beyond the
    // data may be read.
    for (uint32_t loop_end : {LOOP_END_OF_DATA, 10000u, 10001u, 50000u}) {
        SCOPED_TRACE(loop_end);
        SAMPLE3D* sample = voice_with_data(10000);
        sample->loop_count.store(2);
        sample->loop_start.store(4000);
        sample->loop_end.store(loop_end);
        const std::vector<uint8_t> heard = play_through(sample, 0);
        EXPECT_EQ(first_difference(
                      heard, expected(sample, {{0, 10000}, {4000, 10000}}, {}, 0x00, heard.size())),
                  SIZE_MAX);
        entries.release(sample);
    }
}

TEST_F(StreamTest, SilenceAfterTheDataSuitsTheSampleSize) {
    struct Case {
        int32_t bits;
        uint8_t silence;
    };
    // 8-bit PCM is unsigned with its middle at 0x80, so zero bytes there would be a full swing
    // instead of silence. 16-bit PCM is signed and rests at 0.
    for (const Case& c : {Case{.bits = 16, .silence = 0x00}, Case{.bits = 8, .silence = 0x80}}) {
        SCOPED_TRACE(c.bits);
        SAMPLE3D* sample = voice_with_data(10000, c.bits);
        const std::vector<uint8_t> heard = play_through(sample, 1);
        // 49152 is the whole buffer of the start plus one refill, so silence is checked both in
        // the rest of the first fill and in a refill without any data.
        EXPECT_EQ(first_difference(heard, expected(sample, {{0, 10000}}, {}, c.silence, 49152)),
                  SIZE_MAX);
        entries.release(sample);
    }
}

// A voice ends in two steps. The clock decides when the callback is told, and the count of refills
// that found no data decides when the buffer is halted and the status becomes done.
TEST_F(StreamTest, AShortVoiceReportsItsEndOnceByTimeThenEndsAtTheFourthEmptyRefill) {
    SAMPLE3D* sample = voice_with_data(10000); // 16-bit at 22050: 226 ms of sound
    entries.set_end_callback(77, sample, report);
    entries.start(sample);
    // 10000 bytes at 2 x 22050 bytes per second last 226.7 ms, cut down to 226. The clock stands
    // at 1000 at the start.
    EXPECT_EQ(sample->finish_time.load(), 1000u + 226u);
    tick();

    // One millisecond before the finish time. The refill finds no data, but that alone must not
    // cause the report.
    fake::host().now_ms = 1225;
    cross(sample); // first empty refill, not yet heard to the end
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
    EXPECT_TRUE(reported.empty());

    fake::host().now_ms = 1226;
    tick(); // no crossing: the report does not wait for a refill
    EXPECT_EQ(reported, std::vector<uint32_t>{77});
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING_EOS_SENT);

    // These are the second and third empty refills. The empty second half written by the start is
    // not counted.
    cross(sample);
    cross(sample);
    EXPECT_EQ(sample->status.load(), STATUS_PLAYING_EOS_SENT) << "the buffer plays on, now silence";
    fake::world().clear_log();
    cross(sample); // the fourth empty refill since Play
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_EQ(reported, std::vector<uint32_t>{77}) << "reported once";
    const std::vector<std::string> log = fake::world().texts();
    ASSERT_GE(log.size(), 4u);
    // Only the last four calls are compared, because the cursor read and the refill of the same
    // tick come before the halt.
    EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()), halt_calls("buf1"));

    fake::world().clear_log();
    cross(sample);
    EXPECT_EQ(fake::world().log.size(), 0u) << "no longer fed";
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
}

// The stored status and the answer of the status entry may differ. The entry compares the clock
// with the finish time, 1226 here, while the field changes only when the service ends the voice.
TEST_F(StreamTest, WithoutACallbackTheStoredStatusStaysPlayingUntilTheFourthEmptyRefill) {
    SAMPLE3D* sample = voice_with_data(10000);
    entries.start(sample);
    tick();
    fake::host().now_ms = 5000;
    for (int refill = 1; refill <= 4; ++refill) {
        SCOPED_TRACE(refill);
        // Checked before each crossing, so the fourth round still sees the voice playing and only
        // its refill brings the end.
        EXPECT_EQ(sample->status.load(), STATUS_PLAYING);
        EXPECT_EQ(entries.status(sample), STATUS_DONE) << "the query already knows";
        cross(sample);
    }
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
}

TEST_F(StreamTest, TheEndIsReportedByTimeAcrossTheClockWrap) {
    // One second of data started 300 ms before the millisecond clock wraps.
    SAMPLE3D* sample = voice_with_data(11025, 8, 11025);
    entries.set_end_callback(5, sample, report);
    // This is 300 ms before the wrap to 0. The sound lasts 1000 ms, so the finish time wraps round
    // to 700.
    fake::host().now_ms = 0xFFFFFFFFu - 299u;
    entries.start(sample);
    EXPECT_EQ(sample->finish_time.load(), 700u);
    tick();
    // A plain test for now >= 700 would already hold at the first two values, which are near the
    // top of the range. The comparison has to use the wrapped difference, and 699 checks the last
    // millisecond before the end.
    for (const uint32_t now : {0xFFFFFFFFu - 249u, 0xFFFFFFFFu, 0u, 699u}) {
        SCOPED_TRACE(now);
        fake::host().now_ms = now;
        EXPECT_EQ(entries.status(sample), STATUS_PLAYING) << "not yet heard to its end";
        tick();
        EXPECT_TRUE(reported.empty());
    }
    fake::host().now_ms = 700;
    EXPECT_EQ(entries.status(sample), STATUS_DONE);
    tick();
    EXPECT_EQ(reported, std::vector<uint32_t>{5});
    // The 11025 bytes fit in the first half, so all four refills are empty and end the voice. The
    // end by refills must not add a second report.
    for (int refill = 0; refill < 4; ++refill) {
        cross(sample);
    }
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(StreamTest, TheFinishTimeFollowsTheDataWritten) {
    SAMPLE3D* sample = voice_with_data(10000, 8, 11025); // 907 ms
    entries.start(sample);
    EXPECT_EQ(sample->finish_time.load(), 1000u + 907u);
    tick();
    cross(sample); // silence only
    // An empty refill adds no playing time, so the estimate stays where the start put it.
    EXPECT_EQ(sample->finish_time.load(), 1907u);

    // A start writes the whole buffer anew, so its estimate starts from now
    // even while an earlier one is still ahead.
    fake::host().now_ms = 1500;
    // Adding to the earlier estimate of 1907 would give 2814; the right answer is 2407.
    entries.start(sample);
    EXPECT_EQ(sample->finish_time.load(), 1500u + 907u);
    fake::host().now_ms = 9000;
    entries.start(sample);
    EXPECT_EQ(sample->finish_time.load(), 9907u);

    // Refills from data add their own share: 16384 bytes at 11025 per second.
    SAMPLE3D* longer = voice_with_data(100000, 8, 11025);
    entries.start(longer);
    // 32768 bytes at 11025 per second give 2972 ms, rounded down.
    EXPECT_EQ(longer->finish_time.load(), 9000u + VOICE_BUFFER_BYTES * 1000u / 11025u);
    tick();
    cross(longer);
    // The estimate is still ahead of the clock, so the share of the refill, 16384 x 1000 / 11025 =
    // 1486 ms, is added to it and not to the present time.
    EXPECT_EQ(longer->finish_time.load(), 9000u + 2972u + 1486u);
}

// The tick after a failed read judges its crossing against the cursor read
// before it: two ticks cannot play a half of 16-bit 22,050 Hz data.
TEST_F(StreamTest, AFailedCursorReadLosesNoCrossing) {
    SAMPLE3D* sample = voice_with_data(100000);
    entries.start(sample);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    buffer->play_cursor = 14300;
    tick();
    // A single scripted answer: the read of the next tick fails and the one after it works again.
    buffer->script["GetCurrentPosition"] = {static_cast<HRESULT>(0x80004005u)};
    buffer->play_cursor = 16505;
    fake::world().clear_log();
    tick();
    // The field shows no cursor, just as after a start, but the two cases differ: here the next
    // tick must still judge its crossing from 14300, whereas after a start it would only record.
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
    // Each step is 2205 bytes, or 50 ms at 44100 bytes per second. The two together are far less
    // than a half, so going from 14300 to 18710 can only mean one crossing.
    buffer->play_cursor = 18710;
    tick();
    EXPECT_EQ(fake::world().texts(),
              (std::vector<std::string>{"buf1.GetCurrentPosition()", "buf1.GetCurrentPosition()",
                                        "buf1.Lock(0,16384,0)", "buf1.Unlock(0,16384,-1,0)"}));
    EXPECT_EQ(sample->last_play_cursor.load(), 18710u);
}

// The three results are an error, a result of 1, which is not negative and so would pass a plain
// test for failure, and a lost buffer. None of them may let the voice's position, count or finish
// time move on, or data would be skipped unheard.
TEST_F(StreamTest, AHalfThatCannotBeLockedKeepsWhatItHeld) {
    const HRESULT failures[] = {static_cast<HRESULT>(0x80070057u), 1, DSERR_BUFFERLOST};
    for (HRESULT failure : failures) {
        SCOPED_TRACE(failure);
        SAMPLE3D* sample = voice_with_data(100000);
        // The start writes 32768 bytes and the next half would pass the loop end at 40000. A
        // refill that advanced without writing would therefore show in the count as well as in the
        // offset.
        sample->loop_count.store(3);
        sample->loop_end.store(40000);
        entries.start(sample);
        fake::FakeBuffer* buffer = fake_buffer(sample);
        // Set after the start, which needs a working Lock to fill the buffer. A sticky answer
        // holds for each Lock until it is cleared.
        buffer->sticky["Lock"] = failure;
        const std::vector<uint8_t> held = buffer->memory;
        const uint32_t offset = sample->offset.load();
        const uint32_t finish = sample->finish_time.load();
        fake::host().now_ms += 100;
        // Fills that do copy data also answer 0 in these tests, so this answer alone does not show
        // the failure; the unchanged fields below do.
        EXPECT_EQ(fill_half(holding(sample), 0, HALF_BUFFER_BYTES), 0u);
        // Records the cursor, so that the crossing after it tries the same refill through the
        // service too.
        tick();
        cross(sample);
        EXPECT_EQ(buffer->memory, held);
        EXPECT_EQ(sample->offset.load(), offset);
        EXPECT_EQ(sample->loop_count.load(), 3);
        EXPECT_EQ(sample->finish_time.load(), finish);
        buffer->sticky.clear();
        entries.release(sample);
    }
}

// The set is an exchange: each call hands back the callback stored before it, or null if there was
// none. A slot that was never allocated stores it as well, and a null sample answers null.
TEST_F(StreamTest, SetEOSReturnsTheCallbackItReplacesAndStoresOnAnyVoice) {
    const auto set_eos = entries.set_end_callback;
    SAMPLE3D* sample = entries.allocate();
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(set_eos(1, sample, report), nullptr);
    EXPECT_EQ(set_eos(2, sample, other_report), report);
    EXPECT_EQ(sample->eos_client.load(), 2u);
    EXPECT_EQ(set_eos(3, sample, nullptr), other_report);

    SAMPLE3D* free_slot = &slot_table[MAX_SLOTS - 1];
    EXPECT_EQ(set_eos(4, free_slot, report), nullptr);
    EXPECT_EQ(free_slot->eos_callback.load(), report);
    EXPECT_EQ(set_eos(4, nullptr, report), nullptr);
}

// Four empty refills end the voice as usual, and the later tick at 5000 is well past the finish
// time. Neither way of ending may call the callback that was taken away.
TEST_F(StreamTest, ACallbackOfNoneStopsTheReports) {
    SAMPLE3D* sample = voice_with_data(10000);
    entries.set_end_callback(1, sample, report);
    entries.set_end_callback(1, sample, nullptr);
    play_through(sample, 4);
    fake::host().now_ms = 5000;
    tick();
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_TRUE(reported.empty());
}

// Offset, loop start, loop end and loop count are set without regard to each
// other or to the length, and the service reads them while it refills.
// Offset, loop and count as the host may leave them, on 1,000 bytes of 8-bit data.
struct FieldCase {
    const char* what;
    uint32_t offset;
    uint32_t loop_start;
    uint32_t loop_end;
    int32_t loop_count;
    std::vector<Piece> pieces; // what the refill writes before silence
    // 0 marks an endless case: the last piece then repeats, and the offset is not checked.
    uint32_t offset_after;
    int32_t count_after;
};
// A position at or past the loop end closes the pass at once if passes remain. With offset 700,
// loop [100, 500) and count 2, the count drops to 1 and [100, 1000) is played. Where the loop
// start is not below the loop end there is nothing to repeat, so any count, even 0 or 1000, falls
// to 1 and the last pass runs from the loop start to the end of the data.
const FieldCase field_cases[] = {
    {.what = "offset past the length, last pass",
     .offset = 5000,
     .loop_start = 0,
     .loop_end = LOOP_END_OF_DATA,
     .loop_count = 1,
     .pieces = {},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "offset past the length, passes to come",
     .offset = 5000,
     .loop_start = 100,
     .loop_end = 500,
     .loop_count = 2,
     .pieces = {{100, 1000}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "offset past the loop end",
     .offset = 700,
     .loop_start = 100,
     .loop_end = 500,
     .loop_count = 2,
     .pieces = {{100, 1000}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "offset past the loop end, endless",
     .offset = 700,
     .loop_start = 100,
     .loop_end = 500,
     .loop_count = 0,
     .pieces = {{100, 500}, {100, 500}},
     .offset_after = 0,
     .count_after = 0},
    {.what = "loop start past the loop end, endless",
     .offset = 0,
     .loop_start = 600,
     .loop_end = 500,
     .loop_count = 0,
     .pieces = {{0, 500}, {600, 1000}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "loop start at the loop end, endless",
     .offset = 0,
     .loop_start = 500,
     .loop_end = 500,
     .loop_count = 0,
     .pieces = {{0, 500}, {500, 1000}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "loop start past the loop end, counted",
     .offset = 0,
     .loop_start = 600,
     .loop_end = 500,
     .loop_count = 1000,
     .pieces = {{0, 500}, {600, 1000}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "loop start past the loop end, negative",
     .offset = 0,
     .loop_start = 600,
     .loop_end = 500,
     .loop_count = -1,
     .pieces = {{0, 500}, {600, 1000}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "loop start past the length",
     .offset = 0,
     .loop_start = 2000,
     .loop_end = 500,
     .loop_count = 3,
     .pieces = {{0, 500}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "loop start past the length, last pass",
     .offset = 0,
     .loop_start = 2000,
     .loop_end = LOOP_END_OF_DATA,
     .loop_count = 2,
     .pieces = {{0, 1000}},
     .offset_after = 1000,
     .count_after = 1},
    {.what = "loop end at 0, endless",
     .offset = 0,
     .loop_start = 0,
     .loop_end = 0,
     .loop_count = 0,
     .pieces = {{0, 1000}},
     .offset_after = 1000,
     .count_after = 1},
};

// A failing case is named by what the fields hold.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.what;
}

// Joins the stream helpers with a table of cases, so that each row runs as a test of its own with
// a fresh fixture.
class FieldsTest : public StreamTest, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FieldsTest, RefillsStayInsideTheDataAndEndWhateverTheFieldsHold) {
    const FieldCase& c = GetParam();
    SAMPLE3D* sample = voice_with_data(1000, 8);
    // The voice is never started, so the status is set by hand and the first refill sees exactly
    // the fields of the case.
    sample->status.store(STATUS_PLAYING);
    sample->offset.store(c.offset);
    sample->loop_start.store(c.loop_start);
    sample->loop_end.store(c.loop_end);
    sample->loop_count.store(c.loop_count);
    // 1200 bytes are more than the 1000 of the data, so an ending case must show both its last
    // byte and the silence after it. For the endless loop [100, 500) they are exactly three
    // passes.
    fill_half(holding(sample), 0, 1200);
    const auto& memory = fake_buffer(sample)->memory;
    std::vector<uint8_t> written(memory.begin(), memory.begin() + 1200);
    std::vector<Piece> pieces = c.pieces;
    Piece forever{};
    if (c.offset_after == 0) { // endless: the block repeats
        // The wanted bytes name the block once more and then repeat it; an endless row must
        // therefore have at least one piece.
        forever = pieces.back();
    }
    EXPECT_EQ(first_difference(written, expected(sample, pieces, forever, 0x80, 1200)), SIZE_MAX);
    if (c.offset_after != 0) {
        EXPECT_EQ(sample->offset.load(), c.offset_after);
    }
    EXPECT_EQ(sample->loop_count.load(), c.count_after);
    // Further refills stay silent and the voice runs out in due course.
    for (int i = 0; i < 4 && c.offset_after != 0; ++i) {
        fill_half(holding(sample), 1, 1200);
    }
    if (c.offset_after != 0) {
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
    }
    entries.release(sample);
}

INSTANTIATE_TEST_SUITE_P(Fields, FieldsTest, ::testing::ValuesIn(field_cases));

// Without a byte rate no playing time can be worked out, and dividing by it must not happen. The
// data is still copied and the offset moves by a whole half, even with a sample width of 0.
TEST_F(StreamTest, DataOfNoKnownDurationLeavesTheFinishTimeWhereItWas) {
    struct Case {
        int32_t bytes_per_sample;
        uint32_t rate;
    };
    const Case cases[] = {
        {.bytes_per_sample = 2, .rate = 0},
        {.bytes_per_sample = 0, .rate = 22050},
        {.bytes_per_sample = 2, .rate = 0x80000000u}, // the product wraps to 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes_per_sample);
        SAMPLE3D* sample = voice_with_data(100000);
        sample->bytes_per_sample.store(c.bytes_per_sample);
        voice_for(sample).stream.played_rate.store(c.rate);
        // Lies before the clock's 1000, so the refill has to bring it up to the present; the later
        // 3000 lies ahead and must stay.
        sample->finish_time.store(900);
        EXPECT_EQ(fill_half(holding(sample), 0, HALF_BUFFER_BYTES), 0u);
        EXPECT_EQ(sample->offset.load(), HALF_BUFFER_BYTES);
        EXPECT_EQ(sample->finish_time.load(), 1000u) << "moved up to the clock, no further";
        sample->finish_time.store(3000);
        fill_half(holding(sample), 1, HALF_BUFFER_BYTES);
        EXPECT_EQ(sample->finish_time.load(), 3000u);
        entries.release(sample);
    }
}

} // namespace

namespace {

// Odd loop points and offsets on 16-bit data.
// 22,051 bytes of 16-bit data: the odd last byte is no sample and is
// never played, and no pass starts inside a sample.
struct OddPosition {
    const char* what;
    int32_t loop_count;
    uint32_t loop_start;
    uint32_t loop_end;
    uint32_t offset;
    std::vector<Piece> pieces;
};
// Positions are rounded down to a whole sample: the length 22051 acts as 22050, the loop end 9001
// as 9000 and the offset 4001 as 4000. An odd start would pair the low byte of one sample with the
// high byte of another and turn the sound into noise.
const OddPosition odd_positions[] = {
    {.what = "odd length, looped three times",
     .loop_count = 3,
     .loop_start = 0,
     .loop_end = LOOP_END_OF_DATA,
     .offset = 0,
     .pieces = {{0, 22050}, {0, 22050}, {0, 22050}}},
    {.what = "an odd loop end",
     .loop_count = 2,
     .loop_start = 1000,
     .loop_end = 9001,
     .offset = 0,
     .pieces = {{0, 9000}, {1000, 22050}}},
    {.what = "an odd offset",
     .loop_count = 1,
     .loop_start = 0,
     .loop_end = LOOP_END_OF_DATA,
     .offset = 4001,
     .pieces = {{4000, 22050}}},
};

// A failing case is named by the odd position.
void PrintTo(const OddPosition& c, std::ostream* os) {
    *os << c.what;
}

class OddPositionTest : public StreamTest, public ::testing::WithParamInterface<OddPosition> {};

TEST_P(OddPositionTest, SixteenBitDataIsCopiedInWholeSamplesWhateverItsOddPositions) {
    const OddPosition& c = GetParam();
    SAMPLE3D* sample = voice_with_data(22051);
    entries.set_loop_count(sample, c.loop_count);
    entries.set_loop_block(sample, static_cast<int32_t>(c.loop_start), c.loop_end);
    // The rounding happens when data is copied; the field keeps the host's own number and so does
    // the offset read back below.
    EXPECT_EQ(sample->loop_end.load(), c.loop_end) << "kept as set";
    if (c.offset == 0) {
        entries.start(sample);
    } else {
        // A stopped voice resumed from where the host put it.
        entries.start(sample);
        // Stopped before the offset is set, because a start plays from the beginning. The resume
        // then fills the buffer from the new offset, so the copy taken below begins at byte 4000.
        entries.stop(sample);
        entries.set_offset(sample, c.offset);
        EXPECT_EQ(entries.offset(sample), c.offset);
        entries.resume(sample);
    }
    tick();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    // Collects the bytes as play_through does, which cannot be used here because it would start
    // the voice again and lose the offset.
    std::vector<uint8_t> heard = buffer->memory;
    for (int i = 0; i < 3; ++i) {
        const uint32_t half = cross(sample);
        const auto first = buffer->memory.begin() + half * HALF_BUFFER_BYTES;
        heard.insert(heard.end(), first, first + HALF_BUFFER_BYTES);
    }
    const std::vector<uint8_t> want = expected(sample, c.pieces, {}, 0x00, heard.size());
    EXPECT_EQ(first_difference(heard, want), SIZE_MAX);
    entries.release(sample);
}

INSTANTIATE_TEST_SUITE_P(Positions, OddPositionTest, ::testing::ValuesIn(odd_positions));

TEST_F(StreamTest, SamplesThatDoNotDivideAHalfPlayOnAcrossTheHalves) {
    // 3-byte samples straddle the halves; each refill goes on from the byte
    // the last one stopped at. Samples as wide as 2,000 bytes still advance
    // (at a rate slow enough to be streamed).
    for (const auto& [bits, rate] : {std::pair<int32_t, uint32_t>{24, 22050}, {16000, 100}}) {
        SCOPED_TRACE(bits);
        SAMPLE3D* sample = voice_with_data(60001, bits, rate);
        const std::vector<uint8_t> heard = play_through(sample, 3);
        // Both widths leave a remainder of 1 from 60001, so 60000 bytes are played and the last
        // one is dropped.
        const uint32_t whole = 60001 - 60001 % static_cast<uint32_t>(bits / 8);
        const std::vector<uint8_t> want = expected(sample, {{0, whole}}, {}, 0x00, heard.size());
        EXPECT_EQ(first_difference(heard, want), SIZE_MAX);
        entries.release(sample);
    }
}

TEST_F(StreamTest, TheEndOfDataWithAnOddLastByteIsStillReportedByTime) {
    SAMPLE3D* sample = voice_with_data(10001); // 226 ms of whole samples
    entries.set_end_callback(4, sample, report);
    entries.start(sample);
    tick();
    // The position stops at 10000 and never reaches the length of 10001. A test for the end that
    // waited for the full length would not report this voice at all.
    EXPECT_EQ(sample->offset.load(), 10000u);
    fake::host().now_ms += 226;
    EXPECT_EQ(entries.status(sample), STATUS_DONE);
    tick();
    EXPECT_EQ(reported, std::vector<uint32_t>{4});
}

// What the host sets while a refill runs.
// The host's entries run beside its timer thread: what it sets while a
// refill works (here, at the refill's Unlock) is not written over.
struct HostChange {
    const char* what;
    int32_t loop_count;
    int32_t host_count;
    // 0 means that the host leaves the offset alone, so such a row checks only the count.
    uint32_t host_offset;
};
const HostChange host_changes[] = {
    {.what = "an endless loop let finish", .loop_count = 0, .host_count = 1, .host_offset = 0},
    {.what = "a counted loop set to finish while a pass ends",
     .loop_count = 5,
     .host_count = 1,
     .host_offset = 0},
    {.what = "a new offset", .loop_count = 1, .host_count = 1, .host_offset = 2000},
};

// A failing case is named by the host's change.
void PrintTo(const HostChange& c, std::ostream* os) {
    *os << c.what;
}

class HostChangeTest : public StreamTest, public ::testing::WithParamInterface<HostChange> {};

// Runs the host's change from inside the Unlock of a refill, the point where the data is written
// but the call has not yet returned. A refill that simply stored the values it had worked out
// would undo the change.
TEST_P(HostChangeTest, ARefillKeepsWhatTheHostSetWhileItRan) {
    const HostChange& c = GetParam();
    SAMPLE3D* sample = voice_with_data(6000);
    entries.set_loop_count(sample, c.loop_count);
    entries.start(sample);
    tick();
    bool done = false;
    // Installed after the start and the first tick, whose own calls must not set it off. Only the
    // first Unlock counts.
    fake::world().on_call = [&](const fake::Call& call) {
        if (call.method != "Unlock" || done) {
            return;
        }
        // Set before the entries are called, so an Unlock made from within them would not run the
        // change a second time.
        done = true;
        entries.set_loop_count(sample, c.host_count);
        if (c.host_offset != 0) {
            entries.set_offset(sample, c.host_offset);
        }
    };
    cross(sample);
    // The handler refers to local variables of this test, so it must be gone before they are.
    fake::world().on_call = nullptr;
    EXPECT_EQ(sample->loop_count.load(), c.host_count);
    if (c.host_offset != 0) {
        // The start has already used up the 6000 bytes, so a refill that wrote back its own
        // position would put 6000 here in place of 2000.
        EXPECT_EQ(sample->offset.load(), c.host_offset);
    }
    entries.release(sample);
}

INSTANTIATE_TEST_SUITE_P(Changes, HostChangeTest, ::testing::ValuesIn(host_changes));

} // namespace
