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
    const uint32_t lengths[] = {0,    1,    2,    3,     7,     8,     15,    16,   17,  31,
                                32,   33,   63,   64,    65,    127,   255,   256,  257, 1000,
                                4095, 4096, 4097, 16383, 16384, 16385, 32767, 32768};
    const size_t alignments[] = {0, 1, 3, 4, 7, 8, 15, 31, 32, 63};
    const uint32_t longest = 32768;
    std::vector<uint8_t> source(longest + 2 * MARGIN);
    for (size_t i = 0; i < source.size(); ++i) {
        source[i] = static_cast<uint8_t>(i * 7 + i / 251 + 1);
    }
    std::vector<uint8_t> target(longest + 2 * MARGIN);
    for (const Way& way : ways) {
        for (const uint32_t length : lengths) {
            for (const size_t from_at : alignments) {
                for (const size_t to_at : {size_t{0}, size_t{1}, size_t{5}, size_t{32}}) {
                    SCOPED_TRACE(testing::Message() << way.name << ": " << length << " bytes from +"
                                                    << from_at << " to +" << to_at);
                    std::fill(target.begin(), target.end(), GUARD);
                    way.copy(target.data() + MARGIN + to_at, source.data() + from_at, length);
                    const auto to = target.begin() + static_cast<ptrdiff_t>(MARGIN + to_at);
                    EXPECT_EQ(std::memcmp(&*to, source.data() + from_at, length), 0);
                    const auto is_guard = [](uint8_t byte) { return byte == GUARD; };
                    const bool untouched = std::all_of(target.begin(), to, is_guard) &&
                                           std::all_of(to + length, target.end(), is_guard);
                    EXPECT_TRUE(untouched) << "a byte outside the copy changed";
                }
            }
        }
    }
}

} // namespace
