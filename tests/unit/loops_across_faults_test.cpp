// A looping voice whose pass ends exactly where a refill ends has data still
// to come: a host stall or a burst of failures that lets the clock pass its
// estimate neither reports its end nor makes the status query answer done.
// Only the last pass, written to the end of the data, is the end.

#include "engine/stream.h"
#include "tests/support/voice_fixture.h"

namespace {

constexpr HRESULT FAILED = static_cast<HRESULT>(0x80004005u);
// 16-bit data at 22,050 Hz: the cursor's bytes per 50 ms tick.
constexpr uint32_t BYTES_PER_TICK = 2205;

enum class Fault { stall, cursor_burst, lock_burst };

struct LoopCase {
    const char* what;
    uint32_t length;
    int32_t loops; // 0: endless
    int32_t loop_start;
    uint32_t loop_end;
    Fault fault;
    bool lands_on_pass_end; // some refill ends exactly at a pass end
};

constexpr uint32_t END = LOOP_END_OF_DATA;

const LoopCase loop_cases[] = {
    {"8 KiB endless, a stall", 8192, 0, 0, END, Fault::stall, true},
    {"8 KiB endless, cursor reads fail 18 ticks", 8192, 0, 0, END, Fault::cursor_burst, true},
    {"8 KiB endless, locks fail 18 ticks", 8192, 0, 0, END, Fault::lock_burst, true},
    {"a half, endless, a stall", 16384, 0, 0, END, Fault::stall, true},
    {"32 KiB endless, a stall", 32768, 0, 0, END, Fault::stall, true},
    {"32 KiB endless, locks fail 18 ticks", 32768, 0, 0, END, Fault::lock_burst, true},
    {"24 KiB endless, a stall", 24576, 0, 0, END, Fault::stall, true},
    {"24 KiB endless, cursor reads fail 18 ticks", 24576, 0, 0, END, Fault::cursor_burst, true},
    {"10,000 bytes endless, a stall", 10000, 0, 0, END, Fault::stall, false},
    {"8 KiB, 60 passes, a stall", 8192, 60, 0, END, Fault::stall, true},
    {"8 KiB, 60 passes, locks fail 18 ticks", 8192, 60, 0, END, Fault::lock_burst, true},
    {"24 KiB, 30 passes, cursor reads fail 18 ticks", 24576, 30, 0, END, Fault::cursor_burst, true},
    {"a loop block ending past the data, endless, a stall", 16384, 0, 8192, 16384 + 2, Fault::stall,
     true},
    {"a loop block to the end of the data, 40 passes, a stall", 16384, 40, 8192, END, Fault::stall,
     true},
    {"negative loop count, a stall", 8192, -5, 0, END, Fault::stall, true},
};

void PrintTo(const LoopCase& c, std::ostream* os) {
    *os << c.what;
}

class LoopAcrossFaultTest : public VoiceTest, public ::testing::WithParamInterface<LoopCase> {
  protected:
    // The clock by ms, the cursor by what plays meanwhile, then a tick.
    void play_for(SAMPLE3D* sample, uint32_t ms) {
        fake::host().now_ms += ms;
        fake::FakeBuffer* b = fake_buffer(sample);
        if (b->playing) {
            b->play_cursor = static_cast<DWORD>(
                (b->play_cursor + uint64_t{ms} * BYTES_PER_TICK / 50) % VOICE_BUFFER_BYTES);
        }
        stream_service(0);
    }

    // A tick as the host sees it: nothing reported, and playing still.
    void expect_playing(SAMPLE3D* sample, const char* when) {
        EXPECT_TRUE(reported.empty()) << "reported ended " << when << " at " << fake::host().now_ms
                                      << " ms, offset " << sample->offset.load();
        EXPECT_EQ(entries.status(sample), STATUS_PLAYING) << when;
    }
};

TEST_P(LoopAcrossFaultTest, APassEndingOnARefillsEndIsNotTheEnd) {
    const LoopCase& c = GetParam();
    SAMPLE3D* sample = voice_with_data(c.length);
    entries.set_end_callback(5, sample, report);
    entries.set_loop_count(sample, c.loops);
    entries.set_loop_block(sample, c.loop_start, c.loop_end);
    entries.start(sample);

    // On to a tick whose refill stopped at a pass end with passes to come.
    bool landed = false;
    for (int t = 0; t < 80 && !landed; ++t) {
        play_for(sample, 50);
        landed = sample->offset.load() == c.length && sample->loop_count.load() != 1;
    }
    ASSERT_EQ(landed, c.lands_on_pass_end);
    expect_playing(sample, "before the fault");

    fake::FakeBuffer* buffer = fake_buffer(sample);
    switch (c.fault) {
    case Fault::stall:
        // Longer than the buffer plays, as a game loading a level holds the
        // host's mutex.
        play_for(sample, 790);
        expect_playing(sample, "after the stall");
        break;
    case Fault::cursor_burst:
    case Fault::lock_burst:
        buffer->sticky[c.fault == Fault::lock_burst ? "Lock" : "GetCurrentPosition"] = FAILED;
        for (int t = 0; t < 18; ++t) {
            play_for(sample, 50);
            expect_playing(sample, "during the fault");
        }
        buffer->sticky.clear();
        break;
    }
    for (int t = 0; t < 40; ++t) {
        play_for(sample, 50);
        expect_playing(sample, "after the fault");
    }
    if (c.loops != 0) {
        // Counted down to the last pass and played out: reported once then.
        entries.set_loop_count(sample, 1);
        for (int t = 0; t < 120 && reported.empty(); ++t) {
            play_for(sample, 50);
        }
        EXPECT_EQ(reported, std::vector<uint32_t>{5});
        EXPECT_EQ(sample->offset.load(), c.length);
    }
    entries.release(sample);
}

INSTANTIATE_TEST_SUITE_P(Loops, LoopAcrossFaultTest, ::testing::ValuesIn(loop_cases));

// The last pass of a counted loop, written to the end, is the end: reported
// once by time, and done to the status query from its estimate on.
class LoopEndTest : public VoiceTest {};

TEST_F(LoopEndTest, TheLastPassOfACountedLoopEndsThePlay) {
    SAMPLE3D* sample = voice_with_data(8192);
    entries.set_end_callback(6, sample, report);
    entries.set_loop_count(sample, 3);
    fake::host().now_ms = 1000;
    entries.start(sample); // 24,576 bytes: all three passes in the first fill
    EXPECT_EQ(sample->loop_count.load(), 1);
    EXPECT_EQ(sample->offset.load(), 8192u);
    EXPECT_EQ(sample->finish_time.load(), 1000u + 24576u * 1000u / 44100u);
    EXPECT_EQ(entries.status(sample), STATUS_PLAYING);
    fake::host().now_ms = sample->finish_time.load();
    EXPECT_EQ(entries.status(sample), STATUS_DONE);
    stream_service(0);
    EXPECT_EQ(reported, std::vector<uint32_t>{6});
    entries.release(sample);
}

} // namespace
