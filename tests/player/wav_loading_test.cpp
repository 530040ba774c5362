// The player's WAV loader: what the provider is handed for each kind of file,
// and what the start line says of it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "player/sounds.h"
#include "tests/player/wav_file.h"

namespace {

// Joins the bytes in pairs, low byte first: 0x00, 0x80 gives 0x8000, which the cast turns into
// -32768. Testing i + 1 against the size drops an odd last byte and keeps empty data from wrapping
// below zero.
std::vector<int16_t> samples_of(const Sound& sound) {
    std::vector<int16_t> out;
    for (size_t i = 0; i + 1 < sound.data.size(); i += 2) {
        out.push_back(static_cast<int16_t>(sound.data[i] | sound.data[i + 1] << 8));
    }
    return out;
}

struct Loaded {
    bool ok = false;
    Sound sound;
    std::string error;
};

// Writes the bytes as a file and loads that, as the player would. The warning is dropped; the
// tests that use this look at the sound and the error.
Loaded load(const ScratchFolder& folder, const std::vector<uint8_t>& bytes) {
    Loaded loaded;
    std::string warning;
    loaded.ok = load_wav(folder.write("sound.wav", bytes), loaded.sound, loaded.error, warning);
    return loaded;
}

// Each row is a file's shape and data with the 16-bit samples they must become. For 24 bits the
// value is divided by 256 and rounded: 0x000080 is 0.5 and gives 1, 0x00007F gives 0, -0x000081
// gives -1, and 0x7FFFFF would round up to 32768, so it is held at 32767.
const struct {
    const char* name;
    WavShape shape;
    // The data chunk as it lies in the file, with the channels of a frame side by side. 8-bit
    // samples are unsigned around 0x80, so 0x80 and 0xC0 are 0 and 64; their mean, 32, becomes
    // 8192 at 16 bits.
    std::vector<uint8_t> data;
    // One value per frame, not per sample: the 64-bit float pair 0.5 and 0.25 has the mean 0.375,
    // and 0.375 * 32768 is 12288.
    std::vector<int16_t> expected;
    // A part of the description that must appear. The lengths count frames: 6 at 22050 Hz are
    // 0.272 ms, and ten stereo samples are 5 frames, or 0.227 ms.
    const char* said;
} conversions[] = {
    {"24-bit mono keeps the high 16 bits, rounded",
     {.bits = 24},
     pcm24({0x7FFFFF, -0x800000, 0x000080, 0x00007F, -0x000081, 0x123456}),
     {32767, -32768, 1, 0, -1, 0x1234},
     "24-bit 22050 Hz, 0.272 ms, converted on load to 16-bit mono)"},
    {"16-bit stereo is the mean of its channels",
     {.channels = 2},
     // Halves round away from zero.
     pcm16({1000, 3000, -32768, -32768, 32767, -32768, 20000, 0, 5, 6}),
     {2000, -32768, -1, 10000, 6},
     "16-bit 22050 Hz stereo, 0.227 ms, converted on load to 16-bit mono (the mean of its 2 "
     "channels)"},
    {"24-bit stereo, one channel silent, is half the other",
     {.channels = 2, .bits = 24},
     pcm24({0x400000, 0, -0x400000, 0}),
     {8192, -8192},
     "24-bit 22050 Hz stereo"},
    {"float, clipped to full scale, without NaN or infinity",
     {.tag = 3, .bits = 32},
     float32({0.5f, -0.25f, 1.5f, -2.0f, std::numeric_limits<float>::quiet_NaN(),
              std::numeric_limits<float>::infinity(), 1.0f / 32768.0f}),
     {16384, -8192, 32767, -32768, 0, 0, 1},
     "32-bit float 22050 Hz"},
    {"64-bit float stereo",
     {.tag = 3, .channels = 2, .bits = 64},
     float64({0.5, 0.25, -1.0, 1.0}),
     {12288, 0},
     "64-bit float 22050 Hz stereo"},
    {"extensible float, 4 channels",
     {.tag = 3, .channels = 4, .bits = 32, .extensible = true},
     float32({0.5f, 0.5f, 0.5f, 0.5f}),
     {16384},
     "4-channel, 0.045 ms, extensible format, converted on load to 16-bit mono (the mean of its 4 "
     "channels)"},
    {"8-bit stereo becomes 16-bit mono",
     {.channels = 2, .bits = 8},
     {0x80, 0xC0, 0x00, 0x00},
     {8192, -32768},
     "8-bit 22050 Hz stereo"},
    {"32-bit integer mono",
     {.bits = 32},
     {0x00, 0x00, 0x00, 0x40, 0x00, 0x80, 0x00, 0x00},
     {16384, 1},
     "32-bit 22050 Hz"},
};

TEST(WavLoading, WhatTheProviderDoesNotTakeIsConvertedTo16BitMono) {
    ScratchFolder folder;
    for (const auto& c : conversions) {
        Loaded loaded = load(folder, wav_bytes(c.shape, c.data));
        ASSERT_TRUE(loaded.ok) << c.name << ": " << loaded.error;
        EXPECT_EQ(loaded.sound.bits, 16) << c.name;
        // Conversion changes the sample size and the channels but must leave the rate alone, or
        // the sound would play at another pitch.
        EXPECT_EQ(loaded.sound.rate, c.shape.rate) << c.name;
        EXPECT_EQ(samples_of(loaded.sound), c.expected) << c.name;
        EXPECT_NE(loaded.sound.description.find(c.said), std::string::npos)
            << c.name << ": " << loaded.sound.description;
    }
}

// These two kinds need no conversion, so the data must come back byte for byte, the extremes
// included, and the description must not speak of one.
TEST(WavLoading, MonoOf8Or16BitsIsHandedOverAsItIs) {
    ScratchFolder folder;
    std::vector<uint8_t> bytes16 = pcm16({1, -2, 32767, -32768});
    std::vector<uint8_t> bytes8 = {0x00, 0x7F, 0x80, 0xFF};
    // The pair holds bits as an int, hence the cast to the shape's 16-bit field below.
    for (const auto& [bits, data] : {std::pair{16, bytes16}, std::pair{8, bytes8}}) {
        WavShape shape;
        shape.bits = static_cast<uint16_t>(bits);
        Loaded loaded = load(folder, wav_bytes(shape, data));
        ASSERT_TRUE(loaded.ok) << loaded.error;
        EXPECT_EQ(loaded.sound.bits, bits);
        EXPECT_EQ(loaded.sound.data, data);
        EXPECT_EQ(loaded.sound.description.find("converted"), std::string::npos)
            << loaded.sound.description;
    }
}

TEST(WavLoading, ANonWavIsNamedForWhatItIs) {
    ScratchFolder folder;
    // Just the outer header: a big-endian size of 4 that covers the form type and nothing more.
    // With no COMM chunk there is no rate to read, and the advice has to be given all the same.
    std::vector<uint8_t> aiff = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'};
    std::vector<uint8_t> aifc = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'C'};
    // The files are written while this table is built. An empty name gives the folder itself,
    // which must be refused as one and not as a broken file.
    const struct {
        std::string path;
        std::vector<std::string> said;
    } cases[] = {
        {folder.path(""), {"is a folder"}},
        {folder.write("take.aiff", aiff),
         {"AIFF is not read: convert it with: sox ", "-c 1 -b 16 -e signed-integer",
          "take-mono16.wav"}},
        {folder.write("take.aifc", aifc), {"AIFF is not read"}},
    };
    // Calls load_wav directly because the file's name matters here: the advice makes the output
    // name, take-mono16.wav, from take.aiff.
    for (const auto& c : cases) {
        Sound sound;
        std::string error;
        std::string warning;
        EXPECT_FALSE(load_wav(c.path, sound, error, warning)) << c.path;
        for (const std::string& text : c.said) {
            EXPECT_NE(error.find(text), std::string::npos) << c.path << ": " << error;
        }
    }
}

TEST(WavLoading, FormatsBeyondThoseReadAreRefused) {
    ScratchFolder folder;
    const struct {
        const char* name;
        WavShape shape;
        const char* said;
    } cases[] = {
        {"12 bits", {.bits = 12}, "12-bit samples; only 8, 16, 24 or 32 bits"},
        {"16-bit float", {.tag = 3, .bits = 16}, "16-bit floating point; only 32 or 64 bits"},
        {"a-law", {.tag = 6, .bits = 8}, "not PCM data (format tag 6)"},
        {"no channels", {.channels = 0}, "0 channels"},
    };
    for (const auto& c : cases) {
        // Every case gets the same eight zero bytes, so the refusal can come only from the shape.
        Loaded loaded = load(folder, wav_bytes(c.shape, {0, 0, 0, 0, 0, 0, 0, 0}));
        EXPECT_FALSE(loaded.ok) << c.name;
        EXPECT_NE(loaded.error.find(c.said), std::string::npos) << c.name << ": " << loaded.error;
    }
}

// An AIFF file's bytes: a COMM chunk that gives the rate as an 80-bit
// extended float, and no sound data.
std::vector<uint8_t> aiff_bytes(uint32_t rate) {
    // Finds the largest exponent with 2^exponent <= rate by testing the next power each time:
    // 44100 lies between 32768 and 65536, so it stops at 15. The 64-bit operand keeps the shift
    // from overflowing for any 32-bit rate.
    int exponent = 0;
    while ((uint64_t{2} << exponent) <= rate) {
        ++exponent;
    }
    // The 80-bit format stores its leading 1 explicitly, so the rate is moved up until its top bit
    // is bit 63: 44100 is 0xAC44 and becomes 0xAC44 followed by twelve zero digits.
    uint64_t mantissa = uint64_t{rate} << (63 - exponent);
    // The outer size of 30 is 4 for the form type, 8 for the chunk's header and 18 for its body.
    // The body is 1 channel, 0 frames and 16 bits, 8 bytes in all, and the ten bytes of the rate
    // appended below.
    std::vector<uint8_t> bytes = {'F', 'O', 'R', 'M', 0, 0,  0, 30, 'A', 'I', 'F', 'F', 'C', 'O',
                                  'M', 'M', 0,   0,   0, 18, 0, 1,  0,   0,   0,   0,   0,   16};
    // The exponent is stored with a bias of 16383, high byte first: for 44100 it is 16398, the
    // bytes 0x40 and 0x0E. The sign bit above it stays 0.
    bytes.push_back(static_cast<uint8_t>((16383 + exponent) >> 8));
    bytes.push_back(static_cast<uint8_t>(16383 + exponent));
    for (int shift = 56; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<uint8_t>(mantissa >> shift));
    }
    return bytes;
}

// The advised command leaves 44100 and 96000 as they are. A rate outside what the player takes
// gets an -r option: 384000 is brought down to 48000, and 50 is raised to 8000.
TEST(WavLoading, TheAiffAdviceKeepsTheFilesRateWhenThePlayerTakesIt) {
    ScratchFolder folder;
    const struct {
        uint32_t rate;
        const char* said;
    } cases[] = {{44100, "-e signed-integer "},
                 {96000, "-e signed-integer "},
                 {384000, "-e signed-integer -r 48000 "},
                 {50, "-e signed-integer -r 8000 "}};
    for (const auto& c : cases) {
        Sound sound;
        std::string error;
        std::string warning;
        EXPECT_FALSE(
            load_wav(folder.write("take.aiff", aiff_bytes(c.rate)), sound, error, warning));
        EXPECT_NE(error.find(c.said), std::string::npos) << c.rate << ": " << error;
    }
}

} // namespace
