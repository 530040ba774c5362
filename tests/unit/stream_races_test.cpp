// A refill against the host's setters that run beside it: the host may call
// its entries on another thread while the timer thread refills a voice, so
// each setter is called at every step of a refill, and a rate change is cut
// into by a refill's estimate at any instruction.

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>

#include "engine/stream.h"
#include "engine/stream_state.h"
#include "host/system.h"
#include "tests/support/voice_fixture.h"

#if !defined(_WIN32)
#include <csignal>
#include <sys/time.h>
#endif

namespace {

class StreamRaceTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
    }

    void TearDown() override {
        fake::world().on_call = nullptr;
        VoiceTest::TearDown();
    }

    // Moves the play cursor into the other half and ticks: the half just
    // left is refilled.
    static void cross(SAMPLE3D* sample) {
        fake::FakeBuffer* buffer = fake_buffer(sample);
        buffer->play_cursor = buffer->play_cursor > HALF_BUFFER_BYTES ? 100 : 16500;
        stream_service(0);
    }

    // Crosses with the host's setter called after the step-th DirectSound
    // call of that tick (0: its cursor read). Answers the call it followed,
    // or "" when the tick made no more calls than step.
    static std::string cross_calling(SAMPLE3D* sample, int step,
                                     const std::function<void()>& setter) {
        int calls = 0;
        std::string after;
        fake::world().on_call = [&](const fake::Call& call) {
            if (calls++ != step) {
                return;
            }
            after = call.method;
            setter(); // its own calls come after step: it runs once
        };
        cross(sample);
        fake::world().on_call = nullptr;
        EXPECT_FALSE(after.empty()) << "the tick made " << calls << " calls";
        return after;
    }
};

// The steps of a refill tick the host's setter may follow: the cursor read,
// the Lock (before the refill reads the voice's fields) and the Unlock
// (after it wrote the half and the estimate, before it writes the offset
// and the loop count back).
constexpr int REFILL_STEPS = 3;

TEST_F(StreamRaceTest, ALoopCountOfOneSetAtAnyStepOfARefillEndsAnEndlessLoop) {
    for (int step = 0; step < REFILL_STEPS; ++step) {
        SCOPED_TRACE("setter after call " + std::to_string(step));
        SAMPLE3D* sample = voice_with_data(6000);
        entries.set_end_callback(9, sample, report);
        entries.set_loop_count(sample, 0);
        entries.start(sample);
        stream_service(0);
        reported.clear();
        const std::string after =
            cross_calling(sample, step, [&] { entries.set_loop_count(sample, 1); });
        SCOPED_TRACE("after " + after);
        EXPECT_EQ(entries.loop_count(sample), 1);
        // The last pass, then silence until the refills find the data
        // exhausted: a handful of halves, not an endless loop.
        for (int i = 0; i < 8 && reported.empty(); ++i) {
            cross(sample);
        }
        EXPECT_EQ(reported, std::vector<uint32_t>{9});
        EXPECT_EQ(entries.status(sample) & 0xFF, STATUS_DONE);
        entries.release(sample);
    }
}

TEST_F(StreamRaceTest, AnOffsetSetAtAnyStepOfARefillIsWhereThePlayGoesOn) {
    constexpr uint32_t SET = 100000;
    for (int step = 0; step < REFILL_STEPS; ++step) {
        SCOPED_TRACE("setter after call " + std::to_string(step));
        SAMPLE3D* sample = voice_with_data(200000);
        entries.start(sample);
        stream_service(0);
        const std::string after =
            cross_calling(sample, step, [&] { entries.set_offset(sample, SET); });
        SCOPED_TRACE("after " + after);
        fake::FakeBuffer* buffer = fake_buffer(sample);
        if (after == "Unlock") {
            // Set after the refill read it: the half holds what followed the
            // old offset, and the next refill starts from the new one.
            EXPECT_EQ(entries.offset(sample), SET);
            EXPECT_EQ(buffer->memory[0], sample->data.load()[VOICE_BUFFER_BYTES]);
        } else {
            EXPECT_EQ(entries.offset(sample), SET + HALF_BUFFER_BYTES);
            EXPECT_EQ(buffer->memory[0], sample->data.load()[SET]);
        }
        entries.release(sample);
    }
}

TEST_F(StreamRaceTest, ALoopBlockSetAtAnyStepOfARefillHoldsTheNextPasses) {
    for (int step = 0; step < REFILL_STEPS; ++step) {
        SCOPED_TRACE("setter after call " + std::to_string(step));
        SAMPLE3D* sample = voice_with_data(6000);
        entries.set_loop_count(sample, 0);
        entries.start(sample);
        stream_service(0);
        const std::string after =
            cross_calling(sample, step, [&] { entries.set_loop_block(sample, 1000, 3000); });
        SCOPED_TRACE("after " + after);
        cross(sample);
        EXPECT_GE(entries.offset(sample), 1000u);
        EXPECT_LE(entries.offset(sample), 3000u);
        EXPECT_EQ(entries.loop_count(sample), 0);
        entries.release(sample);
    }
}

TEST_F(StreamRaceTest, ARateChangedAtAnyStepOfARefillRescalesWhatIsLeftToHear) {
    // 16-bit 22050 Hz: 44,100 bytes a second until the rate doubles.
    for (int step = 0; step < REFILL_STEPS; ++step) {
        SCOPED_TRACE("setter after call " + std::to_string(step));
        SAMPLE3D* sample = voice_with_data(200000);
        entries.start(sample);
        stream_service(0);
        fake::host().now_ms += 400;
        const uint32_t now = fake::host().now_ms;
        const double left_ms = static_cast<int32_t>(sample->finish_time.load() - now);
        const std::string after =
            cross_calling(sample, step, [&] { entries.set_playback_rate(sample, 44100); });
        SCOPED_TRACE("after " + after);
        // What the buffer held and the half just written, at twice the rate;
        // each rescale and refill rounds down to a millisecond.
        const double expected = (left_ms + HALF_BUFFER_BYTES * 1000.0 / 44100) / 2;
        const double estimate = static_cast<int32_t>(sample->finish_time.load() - now);
        EXPECT_NEAR(estimate, expected, 2.0);
        entries.release(sample);
    }
}

#if !defined(_WIN32)

// A refill's estimate step, run from a signal that lands anywhere in the
// rate entry's rescale of the estimate: between its reading of the estimate
// and its store of the rescaled one as often as anywhere else. No call lies
// between the two for a harness to step in at.
struct Interruption {
    std::atomic<SAMPLE3D*> sample{nullptr};
    std::atomic<bool> armed{false};
    std::atomic<bool> extended{false};
    std::atomic<long> landed{0};
};
Interruption interruption;

constexpr uint32_t EXTENSION_BYTES = HALF_BUFFER_BYTES;
constexpr uint32_t EXTENSION_BYTES_PER_SECOND = 44100; // 371 ms of it

void refill_estimate(int) {
    if (!interruption.armed.load() || interruption.extended.exchange(true)) {
        return;
    }
    SAMPLE3D* sample = interruption.sample.load();
    stream_extend_estimate(voice_for(sample), system_clock_ms(), EXTENSION_BYTES, 0,
                           EXTENSION_BYTES_PER_SECOND);
    interruption.landed.fetch_add(1);
}

TEST_F(StreamRaceTest, ARefillsEstimateThatCutsIntoARescaleIsKept) {
    SAMPLE3D* sample = voice_with_data(200000);
    entries.start(sample);
    interruption.sample.store(sample);

    struct sigaction action {};
    action.sa_handler = refill_estimate;
    sigemptyset(&action.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
    const itimerval often{{0, 20}, {0, 20}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &often, nullptr), 0);

    constexpr uint32_t LEFT_MS = 1000;
    constexpr double EXTENSION_MS = EXTENSION_BYTES * 1000.0 / EXTENSION_BYTES_PER_SECOND;
    const uint32_t now = fake::host().now_ms;
    long lost = 0;
    long rounds = 0;
    std::string first_loss;
    const auto began = std::chrono::steady_clock::now();
    for (;; ++rounds) {
        if (interruption.landed.load() >= 2000 ||
            std::chrono::steady_clock::now() - began > std::chrono::seconds(5)) {
            break;
        }
        // As the rate entry does, with the rate alternating between 22050
        // and 44100 Hz: the estimate left is halved or doubled.
        const bool doubling = rounds % 2 == 0;
        sample->finish_time.store(now + LEFT_MS);
        voice_for(sample).stream.finish_fraction.store(0);
        interruption.extended.store(false);
        interruption.armed.store(true);
        stream_rescale_estimate(voice_for(sample), now, doubling ? 22050 : 44100,
                                doubling ? 44100 : 22050);
        interruption.armed.store(false);
        if (!interruption.extended.load()) {
            continue;
        }
        // Before the rescale read the estimate or while it worked: the
        // extension is rescaled with the rest; after it stored: added whole.
        const double scale = doubling ? 0.5 : 2.0;
        const double least = LEFT_MS * scale + EXTENSION_MS * std::min(scale, 1.0) - 2.0;
        const double estimate = static_cast<int32_t>(sample->finish_time.load() - now);
        if (estimate < least && lost++ == 0) {
            first_loss = std::to_string(estimate) + " ms left, at least " + std::to_string(least) +
                         " expected";
        }
    }
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    interruption.sample.store(nullptr);

    EXPECT_EQ(lost, 0) << "refill estimates lost to the rescale, the first: " << first_loss;
    // Enough of them landed inside the rescale to have met its window.
    EXPECT_GE(interruption.landed.load(), 200) << rounds << " rescales";
    entries.release(sample);
}

#endif

} // namespace
