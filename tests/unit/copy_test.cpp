// The refills' copy: each way of it is exactly memcpy, whatever the length
// and however either end lies against the machine's words and lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/copy.h"
#include "engine/testing.h"

namespace {

using Copy = void (*)(void*, const void*, uint32_t);

struct Way {
    const char* name;
    Copy copy;
};

constexpr uint8_t GUARD = 0xCD;
constexpr size_t MARGIN = 64;

TEST(CopyTest, EveryWayCopiesExactlyTheBytesAsked) {
    choose_copy();
    const Way ways[] = {
        {"chosen", copy_bytes},
        {"library", copy_with_library},
        {"string moves", copy_with_string_moves},
    };
    // Every length up to where copies change their way, then the refill's
    // sizes and their neighbours.
    std::vector<uint32_t> lengths;
    for (uint32_t n = 0; n <= 400; ++n) {
        lengths.push_back(n);
    }
    for (const uint32_t n : {1000u, 4095u, 4096u, 4097u, 16383u, 16384u, 16385u, 32767u, 32768u}) {
        lengths.push_back(n);
    }
    const size_t alignments[] = {0, 1, 3, 4, 7, 8, 15, 31, 32, 63};
    const uint32_t longest = 32768;
    std::vector<uint8_t> source(longest + 2 * MARGIN);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1);
    }
    // Destinations at every place within 16 bytes and at the quarters of a
    // cache line, counted from a line's start, where copies split their work.
    std::vector<uint8_t> storage(longest + 4 * MARGIN);
    const size_t to_line = static_cast<size_t>(-reinterpret_cast<uintptr_t>(storage.data()) & 63u);
    const auto target_begin = storage.begin() + static_cast<ptrdiff_t>(to_line);
    std::vector<size_t> destinations;
    for (size_t at = 0; at < 16; ++at) {
        destinations.push_back(at);
    }
    for (const size_t at : {size_t{17}, size_t{31}, size_t{32}, size_t{48}, size_t{63}}) {
        destinations.push_back(at);
    }
    for (const Way& way : ways) {
        for (const uint32_t length : lengths) {
            for (const size_t from_at : alignments) {
                for (const size_t to_at : destinations) {
                    SCOPED_TRACE(testing::Message() << way.name << ": " << length << " bytes from +"
                                                    << from_at << " to +" << to_at);
                    const auto to = target_begin + static_cast<ptrdiff_t>(MARGIN + to_at);
                    // A line of guard either side: the stores are at most that wide.
                    const auto after = to + static_cast<ptrdiff_t>(length + MARGIN);
                    std::fill(target_begin, after, GUARD);
                    way.copy(&*to, source.data() + from_at, length);
                    EXPECT_EQ(std::memcmp(&*to, source.data() + from_at, length), 0);
                    const auto is_guard = [](uint8_t byte) { return byte == GUARD; };
                    const bool untouched = std::all_of(target_begin, to, is_guard) &&
                                           std::all_of(to + length, after, is_guard);
                    EXPECT_TRUE(untouched) << "a byte outside the copy changed";
                }
            }
        }
    }
}

} // namespace
