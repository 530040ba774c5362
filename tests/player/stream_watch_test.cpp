// Whether a stream keeps up, told from the offset and the clock, on a
// stream that refills as the provider's tick does: every 50 ms the cursor
// is read, and the half it left is refilled; a stall holds the ticks back.

#include "player/stream_watch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double HALF = StreamWatch::HALF_BYTES;

struct Stream {
    double bytes_per_second;
    double stall_at = -1.0; // seconds; the ticks wait meanwhile
    double stall_for = 0.0;
    double seconds = 6.0;
    int found = 0;
    std::vector<double> found_at;
    int heard_again = 0; // halves the cursor entered before they were refilled

    // Looks every 10 ms, as the player does, but not while it stalls.
    void play(StreamWatch& watch) {
        double offset = 2.0 * HALF; // the start wrote both halves
        double last_cursor = -1.0;
        bool fresh[2] = {true, true}; // refilled since the cursor last played it
        int in_half = 0;
        watch.begin(0.0, bytes_per_second, static_cast<uint32_t>(offset), 0);
        for (int ms = 1; ms <= seconds * 1000.0; ++ms) {
            const double t = ms / 1000.0;
            const bool stalled = t >= stall_at && t < stall_at + stall_for;
            const double cursor = std::fmod(t * bytes_per_second, 2.0 * HALF);
            const int half = cursor > HALF ? 1 : 0;
            if (half != in_half) {
                fresh[in_half] = false;
                heard_again += fresh[half] ? 0 : 1;
                in_half = half;
            }
            if (ms % 50 == 0 && !stalled) {
                if (last_cursor >= 0.0 && cursor < last_cursor) {
                    offset += HALF;
                    fresh[1] = true;
                } else if (last_cursor >= 0.0 && cursor > HALF && last_cursor <= HALF) {
                    offset += HALF;
                    fresh[0] = true;
                }
                last_cursor = cursor;
            }
            if (ms % 10 == 0 && !stalled) {
                const int halves = watch.look(t, static_cast<uint32_t>(offset), true);
                found += halves;
                if (halves > 0) {
                    found_at.push_back(t);
                }
            }
        }
    }
};

TEST(StreamWatch, FindsTheHalvesHeardAgainAfterAStallLongerThanTheBufferHeldAhead) {
    struct Case {
        double rate; // 16-bit samples a second
        double stall_ms;
        int halves;
    };
    // 22050 Hz holds 371 to 743 ms ahead, 11025 Hz 743 to 1486 ms.
    const Case cases[] = {
        {22050, 0, 0},    {11025, 0, 0},   {22050, 200, 0},  {22050, 600, 1},
        {22050, 1500, 4}, {11025, 600, 0}, {11025, 2000, 2},
    };
    for (const Case& c : cases) {
        Stream stream{c.rate * 2.0, 3.2, c.stall_ms / 1000.0, 10.0, 0, {}, 0};
        StreamWatch watch;
        stream.play(watch);
        EXPECT_EQ(stream.heard_again, c.halves) << c.rate << " Hz: the fixture";
        EXPECT_EQ(stream.found, c.halves) << c.rate << " Hz, a stall of " << c.stall_ms << " ms";
        for (double t : stream.found_at) {
            EXPECT_GE(t, 3.2) << c.rate << " Hz: found before the stall";
            // Told within two halves and a look after the stall ends.
            EXPECT_LE(t, 3.2 + c.stall_ms / 1000.0 + 2.0 * HALF / stream.bytes_per_second + 0.2)
                << c.rate << " Hz: found late";
        }
    }
}

TEST(StreamWatch, WatchesOnlyWhatItCanTell) {
    StreamWatch watch;
    watch.begin(0.0, 22050 * 2.0, 32768, 0);
    EXPECT_TRUE(watch.watching());
    // A half shorter than 300 ms leaves too little room for the tick's lateness.
    watch.begin(0.0, 44100 * 2.0, 32768, 0);
    EXPECT_FALSE(watch.watching());
    // A repeated pass that divides a half leaves the offset where it was.
    watch.begin(0.0, 22050 * 2.0, 32768, 8192);
    EXPECT_FALSE(watch.watching());
    watch.begin(0.0, 22050 * 2.0, 32768, 8820);
    EXPECT_TRUE(watch.watching());
    watch.set_rate(1.0, 44100 * 2.0);
    EXPECT_FALSE(watch.watching());
    // Once all data is written, the refills write silence: the end, not a lag.
    watch.begin(0.0, 22050 * 2.0, 32768, 0);
    EXPECT_EQ(watch.look(5.0, 40000, false), 0);
    EXPECT_FALSE(watch.watching());
}

TEST(StreamWatch, FollowsARateChange) {
    // Half the rate from 1 s: the clock's heard bytes slow too, and no lag is
    // seen; had the watch kept the first rate, it would see one at once.
    Stream stream{27000 * 2.0, -1.0, 0.0, 6.0, 0, {}, 0};
    StreamWatch watch;
    watch.begin(0.0, stream.bytes_per_second, 32768, 0);
    double offset = 32768;
    double cursor = 0.0;
    double last_cursor = -1.0;
    int found = 0;
    for (int ms = 1; ms <= 6000; ++ms) {
        const double t = ms / 1000.0;
        if (ms == 1000) {
            stream.bytes_per_second /= 2.0;
            watch.set_rate(t, stream.bytes_per_second);
        }
        cursor += stream.bytes_per_second / 1000.0;
        const double in_buffer = std::fmod(cursor, 2.0 * HALF);
        if (ms % 50 == 0) {
            if (last_cursor >= 0.0 &&
                (in_buffer < last_cursor || (in_buffer > HALF && last_cursor <= HALF))) {
                offset += HALF;
            }
            last_cursor = in_buffer;
        }
        if (ms % 10 == 0) {
            found += watch.look(t, static_cast<uint32_t>(offset), true);
        }
    }
    EXPECT_EQ(found, 0);
}

} // namespace
