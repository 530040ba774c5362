// What a voice's cursor plays when its reads fail in a pattern, from a model
// of the cursor: it runs at the byte rate with the clock, ticks come up to
// 20 ms after they are due, and every word it passes is heard as the buffer
// holds it then. Each 4-byte word of the data holds its own index, so what
// is heard tells where in the data it came from, and whether the provider
// wrote it since it was last heard (fresh) or it is the buffer playing again
// what it held (stale).
//
// A pattern whose good reads come at least once per half's duration (with
// STREAM_TICK_JITTER_MS to spare) streams its data once, in order, to its
// end. One whose good reads come less often may leave the voice unable to
// tell which half plays: what it writes is still heard in order, never
// twice, and the buffer plays what it held again for no longer than the
// give-up bound allows before the voice ends.

#include <cinttypes>
#include <string>

#include "engine/stream.h"
#include "engine/stream_state.h"
#include "engine/timing.h"
#include "tests/support/voice_fixture.h"

namespace {

constexpr HRESULT FAILED = static_cast<HRESULT>(0x80004005u);
constexpr uint32_t WORD_BASE = 0x01000000u; // no data word reads as silence
constexpr uint32_t WORDS = VOICE_BUFFER_BYTES / 4;
constexpr uint32_t DATA_MS = 2000;

struct Format {
    int32_t bits;
    uint32_t rate;
};

const Format formats[] = {{16, 22050}, {16, 11025}, {8, 22050},  {16, 44100},
                          {8, 96000},  {16, 48000}, {16, 96000}, {8, 200000}};

// 'F' a failed read, 'G' a good one; repeated for as long as the voice
// plays, or, ending in '+', read once and then good for the rest.
const char* const patterns[] = {"G", "FG", "FGG", "FFG", "FFGG", "FFGGGG", "FFGGGGGG", "FFFG",
                                "FFFFFG", "FFFFFFFG", "FGFFGGG",
                                // One failure, or one run of nine (most of a half at 22,050 Hz
                                // 16-bit), in a play that otherwise reads well.
                                "GGGGGF+", "GGGGGFFFFFFFFF+"};

bool read_fails(const std::string& reads, int tick) {
    const bool once = reads.back() == '+';
    const size_t n = once ? reads.size() - 1 : reads.size();
    const auto t = static_cast<size_t>(tick);
    return once ? t < n && reads[t] == 'F' : reads[t % n] == 'F';
}

// How late each tick comes after its due time, in ms: within the margin.
uint32_t lateness(int tick) {
    static const uint32_t late[] = {0, 20, 3, 11, 0, 17, 6, 20, 1, 9};
    return late[static_cast<size_t>(tick) % (sizeof late / sizeof late[0])];
}

// The longest time between two good reads, in ticks.
uint32_t longest_gap(const std::string& reads) {
    uint32_t longest = 0;
    uint32_t run = 0;
    for (int t = 0; t < 2 * static_cast<int>(reads.size()); ++t) {
        run = read_fails(reads, t) ? run + 1 : 0;
        longest = run > longest ? run : longest;
    }
    return longest + 1;
}

struct Heard {
    uint32_t next = 0;       // the data word expected next
    uint32_t words = 0;      // data words heard fresh
    uint32_t stale = 0;      // words heard again as the buffer held them
    uint32_t stale_runs = 0; // times the buffer began to play again what it held
    bool in_stale = false;
    uint32_t fresh_out_of_order = 0; // fresh words not where the data went on
    uint32_t jumps = 0;              // data heard not after the word heard before it
    uint32_t silent_early = 0;       // silence heard before the data's end
    int64_t last = -1;               // the data word heard last
    uint32_t ended_ms = 0;           // when the voice stopped playing, from its start
};

class CursorGapTest : public VoiceTest,
                      public ::testing::WithParamInterface<std::tuple<const char*, Format>> {
  protected:
    // Plays the whole pattern out; answers what was heard.
    Heard play(const std::string& reads, const Format& format) {
        const uint32_t bytes_per_second = format.rate * static_cast<uint32_t>(format.bits / 8);
        const uint32_t length = bytes_per_second * (DATA_MS / 1000) / 4 * 4;
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length / 4; ++i) {
            const uint32_t word = WORD_BASE + i;
            std::memcpy(&bytes[4 * i], &word, 4);
        }
        const std::vector<uint8_t>& data = keep(std::move(bytes));
        SAMPLE3D* sample = entries.allocate();
        const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, data.data(), length, format.rate, format.bits, 1};
        EXPECT_EQ(entries.set_data(sample, &info), 1);
        entries.set_end_callback(3, sample, report);
        fake::FakeBuffer* buffer = fake_buffer(sample);
        const uint32_t silence = format.bits == 8 ? 0x80808080u : 0u;

        const uint32_t start = fake::host().now_ms;
        fake::world().clear_log();
        entries.start(sample);
        note_writes(buffer);
        Heard heard;
        uint64_t heard_words = 0;
        const int ticks = static_cast<int>((3 * DATA_MS + GIVE_UP_MS + 2000) / STREAM_TICK_MS);
        for (int t = 0; t < ticks && status_low_byte_playing(sample->status.load()); ++t) {
            const uint32_t elapsed = STREAM_TICK_MS * static_cast<uint32_t>(t + 1) + lateness(t);
            const uint64_t played = uint64_t{bytes_per_second} * elapsed / 1000;
            for (; heard_words < played / 4; ++heard_words) {
                const uint32_t at = static_cast<uint32_t>(heard_words % WORDS);
                uint32_t word = 0;
                std::memcpy(&word, &buffer->memory[4 * at], 4);
                hear(heard, word, fresh_[at], silence, length / 4);
                fresh_[at] = false;
            }
            buffer->play_cursor = static_cast<DWORD>(played % VOICE_BUFFER_BYTES);
            fake::host().now_ms = start + elapsed;
            if (read_fails(reads, t)) {
                buffer->script["GetCurrentPosition"].push_back(FAILED);
            }
            stream_service(0);
            buffer->script.clear();
            note_writes(buffer);
            heard.ended_ms = elapsed;
        }
        EXPECT_FALSE(status_low_byte_playing(sample->status.load())) << "still playing";
        entries.release(sample);
        return heard;
    }

  private:
    static void hear(Heard& heard, uint32_t word, bool fresh, uint32_t silence, uint32_t words) {
        if (word == silence) {
            heard.silent_early += heard.next < words ? 1 : 0;
            heard.in_stale = false;
            return;
        }
        const uint32_t index = word - WORD_BASE;
        heard.jumps += heard.last >= 0 && index != heard.last + 1 ? 1 : 0;
        heard.last = index;
        if (!fresh) {
            ++heard.stale;
            heard.stale_runs += heard.in_stale ? 0 : 1;
            heard.in_stale = true;
            return;
        }
        heard.in_stale = false;
        heard.fresh_out_of_order += index != heard.next ? 1 : 0;
        heard.next = index + 1;
        ++heard.words;
    }

    // The words the provider wrote since last asked, from its Unlock calls.
    void note_writes(const fake::FakeBuffer* buffer) {
        for (const fake::Call& call : fake::world().log) {
            if (call.object != buffer->name || call.method != "Unlock") {
                continue;
            }
            for (int region = 0; region < 2; ++region) {
                const double at = call.args[static_cast<size_t>(2 * region)];
                const auto bytes =
                    static_cast<uint32_t>(call.args[static_cast<size_t>(2 * region) + 1]);
                if (at < 0) {
                    continue;
                }
                for (uint32_t w = static_cast<uint32_t>(at) / 4;
                     w < (static_cast<uint32_t>(at) + bytes) / 4; ++w) {
                    fresh_[w % WORDS] = true;
                }
            }
        }
        fake::world().clear_log();
    }

    bool fresh_[WORDS] = {};
};

TEST_P(CursorGapTest, ReadsOncePerHalfStreamTheDataOnceInOrder) {
    const std::string reads = std::get<0>(GetParam());
    const Format format = std::get<1>(GetParam());
    const uint32_t bytes_per_second = format.rate * static_cast<uint32_t>(format.bits / 8);
    const double half_ms = HALF_BUFFER_BYTES * 1000.0 / bytes_per_second;
    const uint32_t gap = longest_gap(reads);
    const bool once_per_half = gap * STREAM_TICK_MS + STREAM_TICK_JITTER_MS < half_ms;
    const uint32_t words = bytes_per_second * (DATA_MS / 1000) / 4;

    const Heard heard = play(reads, format);
    SCOPED_TRACE(testing::Message()
                 << "a good read every " << gap * STREAM_TICK_MS << " ms at most, a half lasts "
                 << half_ms << " ms; heard " << heard.words << " of " << words << " words fresh, "
                 << heard.stale << " again, " << heard.jumps << " jumps; ended at "
                 << heard.ended_ms << " ms");
    EXPECT_EQ(reported, std::vector<uint32_t>{3}) << "reported once";
    EXPECT_EQ(heard.fresh_out_of_order, 0u) << "written out of order, or twice";
    EXPECT_EQ(heard.silent_early, 0u) << "silence inside the data";
    if (once_per_half) {
        EXPECT_EQ(heard.words, words) << "not all the data was heard";
        EXPECT_EQ(heard.stale, 0u) << "the buffer played again what it held";
        EXPECT_EQ(heard.jumps, 0u);
    } else if (reads.back() == '+') {
        // The voice loses its place once, and finds it again once all it
        // wrote has been heard: the buffer plays again what it held for the
        // rest of that gap and of a half, once, and the data goes on to its
        // end.
        EXPECT_EQ(heard.words, words) << "not all the data was heard";
        EXPECT_LE(heard.stale_runs, 1u);
        const double stale_ms = heard.stale * 4000.0 / bytes_per_second;
        EXPECT_LE(stale_ms, gap * STREAM_TICK_MS + half_ms + STREAM_TICK_MS);
    } else {
        // Lost again and again: what the voice was given is heard, and it is
        // given up once the bound has passed. The buffer plays again what it
        // held in the gap it first lost its place in, and from the last data
        // written until it is given up.
        EXPECT_LT(heard.words, words) << "played on, garbled, rather than given up";
        EXPECT_LE(heard.stale_runs, 2u);
        const double stale_ms = heard.stale * 4000.0 / bytes_per_second;
        EXPECT_LE(stale_ms, GIVE_UP_MS + gap * STREAM_TICK_MS + 2 * half_ms + 4 * STREAM_TICK_MS);
    }
    EXPECT_LE(heard.ended_ms, DATA_MS + GIVE_UP_MS + 1000u) << "ended late";
}

std::string case_name(const testing::TestParamInfo<CursorGapTest::ParamType>& info) {
    std::string reads = std::get<0>(info.param);
    if (reads.back() == '+') {
        reads = "once" + std::to_string(longest_gap(reads) - 1);
    }
    const Format f = std::get<1>(info.param);
    return reads + "_" + std::to_string(f.bits) + "bit_" + std::to_string(f.rate);
}

INSTANTIATE_TEST_SUITE_P(Patterns, CursorGapTest,
                         ::testing::Combine(::testing::ValuesIn(patterns),
                                            ::testing::ValuesIn(formats)),
                         case_name);

} // namespace
