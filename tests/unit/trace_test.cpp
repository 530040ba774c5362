// The trace: off unless SORVANE_TRACE is set at an activation; on, one line
// for each failed DirectSound call, refused answer, restored buffer, voice
// given up and entry refused, saying who, what and the result by name.

#include <functional>

#include "engine/stream.h"
#include "host/trace.h"
#include "tests/support/voice_fixture.h"

namespace {

// A negative HRESULT, hence a failure; the trace prints it by name as DSERR_GENERIC.
constexpr HRESULT FAILED = static_cast<HRESULT>(0x80004005u);

class TraceTest : public VoiceTest {
  protected:
    // Activates again with the switch as given.
    void switch_trace(const char* value) {
        // The switch is read when an activation succeeds, and one made while already active is
        // refused. So the provider is shut down first, and the value is in place before it comes
        // up again.
        ASSERT_EQ(entries.activate(0), 0);
        fake::host().trace_switch = value;
        ASSERT_EQ(entries.activate(1), 0);
        // Drops anything told during the switching, so that a test sees only its own lines.
        fake::host().debug_lines.clear();
    }

    static const std::vector<std::string>& lines() {
        return fake::host().debug_lines;
    }
};

TEST_F(TraceTest, OffUnlessTheSwitchIsSetAtAnActivation) {
    // Not set, empty, and the usual off words in any case, blanks aside.
    for (const char* value :
         {static_cast<const char*>(nullptr), "", "0", "00", "0 ", " 000\t", "false", "FALSE",
          " False", "no", "NO\n", "off", "Off", "disabled", "DISABLED ", "   "}) {
        SCOPED_TRACE(value == nullptr ? "not set" : value);
        switch_trace(value);
        SAMPLE3D* sample = voice_due_at_first_half();
        fake_buffer(sample)->sticky["Lock"] = FAILED;
        stream_service(0);
        EXPECT_EQ(entries.activate(1), 2);
        EXPECT_TRUE(lines().empty());
        entries.release(sample);
    }
    // Set after the activation, it waits for the next one.
    fake::host().trace_switch = "1";
    EXPECT_EQ(entries.activate(1), 2);
    EXPECT_TRUE(lines().empty());
}

TEST_F(TraceTest, OnForAnyOtherValue) {
    for (const char* value : {"1", "yes", "on", "true", "0x0", "nope", "offf", "0 0", "-0",
                              "a value longer than the buffer that reads the switch"}) {
        SCOPED_TRACE(value);
        switch_trace(value);
        trace_refused("Y3D_test", "a line");
        EXPECT_EQ(lines(), std::vector<std::string>{"sorvane: provider: Y3D_test refused: a line"});
    }
}

// A line longer than its buffer is cut short, and nothing is written past
// the buffer: the guard behind it would replace the line (the fixture checks
// that no line was).
TEST_F(TraceTest, ALongLineIsCutAtItsCapacity) {
    constexpr size_t CAPACITY = 190;
    switch_trace("1");
    const std::string prefix = "sorvane: provider: Y3D_test refused: ";
    for (size_t extra : {size_t{0}, size_t{1}, size_t{2}, size_t{100}}) {
        SCOPED_TRACE(extra);
        const std::string text(CAPACITY - prefix.size() + extra, 'x');
        fake::host().debug_lines.clear();
        trace_refused("Y3D_test", text.c_str());
        const std::string whole = prefix + text;
        EXPECT_EQ(lines(), std::vector<std::string>{whole.substr(0, CAPACITY)});
    }
}

// One line for each thing worth telling: who, what and why.
struct LineCase {
    const char* what;
    std::function<void(TraceTest&, SAMPLE3D*)> act;
    std::string line; // the whole line, or its start when it ends in "..."
};
// Each event must yield exactly one line. The lost buffer is scripted for one Lock, so the
// repeated call succeeds and adds none. In the refused Lock answer the lengths 0xFFFFF000 and
// 0x5000 add up to 0x4000 in 32 bits, just the half asked for, so a check of the sum alone would
// let it through. The cursor 40000 lies outside the 32768 bytes, and the rate 50 lies below the
// lower limit of 100.
const LineCase line_cases[] = {
    {"a call that fails, by its result's name",
     [](TraceTest& t, SAMPLE3D* s) {
         fake::buffer_of(s->buffer.load())->script["SetVolume"].push_back(FAILED);
         t.entries.set_volume(s, 100);
     },
     "sorvane: voice 0: SetVolume failed: DSERR_GENERIC (0x80004005)"},
    {"a result without a name",
     [](TraceTest& t, SAMPLE3D* s) {
         fake::buffer_of(s->buffer.load())
             ->script["SetFrequency"]
             .push_back(static_cast<HRESULT>(0x80001234u));
         t.entries.set_playback_rate(s, 11025);
     },
     "sorvane: voice 0: SetFrequency failed: 0x80001234"},
    {"a lost buffer restored and the call repeated",
     [](TraceTest&, SAMPLE3D* s) {
         fake::buffer_of(s->buffer.load())->script["Lock"].push_back(DSERR_BUFFERLOST);
         stream_service(0);
     },
     "sorvane: voice 0: buffer lost at Lock, Restore answered DS_OK (0x00000000), trying "
     "again"},
    {"a Lock answer refused",
     [](TraceTest&, SAMPLE3D* s) {
         fake::buffer_of(s->buffer.load())
             ->lock_answers.push_back(
                 {DS_OK, 0, 0xFFFFF000u, fake::NO_ADDRESS, HALF_BUFFER_BYTES + 0x1000u});
         stream_service(0);
     },
     "sorvane: voice 0: Lock answer refused, nothing written: DS_OK (0x00000000) with 0x..."},
    {"a cursor outside the buffer",
     [](TraceTest&, SAMPLE3D* s) {
         fake::buffer_of(s->buffer.load())->cursor_answers.push_back({DS_OK, 40000});
         stream_service(0);
     },
     "sorvane: voice 0: GetCurrentPosition answer refused: cursor 40000 outside the buffer's "
     "32768 bytes"},
    {"a binding refused",
     [](TraceTest& t, SAMPLE3D* s) {
         static const uint8_t data[4] = {};
         const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, data, 4, 50, 16, 1};
         t.entries.set_data(s, &info);
     },
     "sorvane: provider: Y3D_set_3D_sample_data refused: Sample rate outside 100 to 200000 "
     "Hz"},
    {"an activation refused", [](TraceTest& t, SAMPLE3D*) { t.entries.activate(1); },
     "sorvane: provider: Y3D_activate refused: Y3D provider already activated"},
};

// A failing case is named by what it tells.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.what;
}

class TraceLineTable : public TraceTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(TraceLineTable, EachLineSaysWhoWhatAndWhy) {
    const LineCase& c = GetParam();
    switch_trace("1");
    SAMPLE3D* sample = voice_due_at_first_half();
    // Making and starting the voice may have been traced too; only what act causes is to be
    // counted.
    fake::host().debug_lines.clear();
    c.act(*this, sample);
    // Stops the test on a wrong count, because front() on an empty list is undefined.
    ASSERT_EQ(lines().size(), 1u);
    const std::string& line = lines().front();
    if (c.line.ends_with("...")) {
        // Without its three dots the expected text is a beginning, and the line is cut to the same
        // length before comparing. What follows it in the line is left open.
        EXPECT_EQ(line.substr(0, c.line.size() - 3), c.line.substr(0, c.line.size() - 3));
    } else {
        EXPECT_EQ(line, c.line);
    }
    entries.release(sample);
}

INSTANTIATE_TEST_SUITE_P(Lines, TraceLineTable, ::testing::ValuesIn(line_cases));

TEST_F(TraceTest, AVoiceGivenUpSaysSoOnce) {
    switch_trace("1");
    SAMPLE3D* sample = voice_due_at_first_half();
    // Fails at every service call, so the voice is never fed again and has to be given up after
    // some time.
    fake_buffer(sample)->sticky["GetCurrentPosition"] = FAILED;
    // At most 60 steps of 50 ms, 3 seconds on the fake clock. If the voice were never given up,
    // the loop would still end and the status check below would fail.
    for (int t = 0; t < 60 && status_low_byte_playing(sample->status.load()); ++t) {
        fake::host().now_ms += 50;
        stream_service(0);
    }
    ASSERT_EQ(sample->status.load(), STATUS_DONE);
    int given_up = 0;
    for (const std::string& line : lines()) {
        // Only the beginning is compared; the length of time that follows is left open.
        if (line.starts_with("sorvane: voice 0: given up and ended: DirectSound took none of its "
                             "data for ")) {
            ++given_up;
        } else {
            // Apart from the notice, nothing but the failed reads may appear, so giving up brings
            // no other failures with it.
            EXPECT_EQ(line, "sorvane: voice 0: GetCurrentPosition failed: DSERR_GENERIC "
                            "(0x80004005)");
        }
    }
    EXPECT_EQ(given_up, 1);
}

} // namespace
