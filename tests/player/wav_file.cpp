/*
 * Builds WAV files in memory and writes them into a temporary folder. Samples become little-endian
 * bytes in one of the converters, wav_bytes puts the headers in front of them, and
 * ScratchFolder::write stores the result and returns its path. wav_bytes does not compare the data
 * with the shape, so the caller must pick a converter that fits the tag and bits.
 */
#include "tests/player/wav_file.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put_text(std::vector<uint8_t>& out, const char* text) {
    out.insert(out.end(), text, text + std::strlen(text));
}

} // namespace

std::vector<uint8_t> wav_bytes(const WavShape& shape, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> fmt;
    // Bytes in one frame over all channels: 16-bit stereo gives 2 * 2 = 4. The byte rate below is
    // built on it.
    uint16_t block = static_cast<uint16_t>(shape.channels * (shape.bits / 8));
    put16(fmt, shape.extensible ? 0xFFFE : shape.tag);
    put16(fmt, shape.channels);
    put32(fmt, shape.rate);
    put32(fmt, shape.rate * block);
    put16(fmt, block);
    put16(fmt, shape.bits);
    if (shape.extensible) {
        static const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        // Counts the bytes of the extension after this field: 2 for the bits, 4 for the zero, 2
        // for the tag and 14 for the tail.
        put16(fmt, 22);
        put16(fmt, shape.bits);
        put32(fmt, 0);
        put16(fmt, shape.tag);
        fmt.insert(fmt.end(), tail, tail + sizeof tail);
    }
    std::vector<uint8_t> out;
    put_text(out, "RIFF");
    // The size leaves out "RIFF" and this field itself. A plain 16-byte fmt with 4 bytes of data
    // gives 4 + 8 + 16 + 8 + 4 = 40, in a file of 48 bytes.
    put32(out, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()));
    put_text(out, "WAVEfmt ");
    put32(out, static_cast<uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    put_text(out, "data");
    put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    for (int16_t s : samples) {
        put16(out, static_cast<uint16_t>(s));
    }
    return out;
}

std::vector<uint8_t> pcm24(const std::vector<int32_t>& samples) {
    std::vector<uint8_t> out;
    for (int32_t s : samples) {
        // Unsigned, so the shifts work on the two's complement bits: -2 is written as FE FF FF.
        // The top byte is dropped, so values beyond 24 bits lose their high part.
        auto u = static_cast<uint32_t>(s);
        out.push_back(static_cast<uint8_t>(u & 0xFF));
        out.push_back(static_cast<uint8_t>((u >> 8) & 0xFF));
        out.push_back(static_cast<uint8_t>((u >> 16) & 0xFF));
    }
    return out;
}

std::vector<uint8_t> float32(const std::vector<float>& samples) {
    std::vector<uint8_t> out;
    for (float f : samples) {
        uint32_t u = 0;
        // Copies the bit pattern, where a cast would convert the value: 1.0f becomes 0x3F800000.
        std::memcpy(&u, &f, sizeof u);
        put32(out, u);
    }
    return out;
}

std::vector<uint8_t> float64(const std::vector<double>& samples) {
    std::vector<uint8_t> out;
    for (double d : samples) {
        uint64_t u = 0;
        std::memcpy(&u, &d, sizeof u);
        put32(out, static_cast<uint32_t>(u & 0xFFFFFFFFu));
        put32(out, static_cast<uint32_t>(u >> 32));
    }
    return out;
}

ScratchFolder::ScratchFolder() {
    // The counter keeps folders of one process apart, and the random number those of test programs
    // running at the same time.
    static std::atomic<int> made{0};
    folder_ =
        std::filesystem::temp_directory_path() /
        ("player-tests-" + std::to_string(std::random_device{}()) + "-" + std::to_string(made++));
    std::filesystem::create_directories(folder_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code reports failure without throwing, which matters in a
    // destructor.
    std::filesystem::remove_all(folder_, ignored);
}

std::string ScratchFolder::path(const std::string& name) const {
    return (folder_ / name).string();
}

std::string ScratchFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const {
    std::string where = path(name);
    // Binary mode keeps Windows from writing each 0x0A byte as two. The stream closes on return,
    // so the file is complete when the caller gets its path.
    std::ofstream file(where, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return where;
}
