#pragma once

// WAV files for the player's loader, written into a folder of the test's own.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct WavShape {
    uint16_t tag = 1; // 1 PCM, 3 floating point
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    bool extensible = false;
};

// The file's bytes: a fmt chunk of the shape (the extensible one carries the
// tag as its sub-format) and a data chunk of the given bytes.
std::vector<uint8_t> wav_bytes(const WavShape& shape, const std::vector<uint8_t>& data);

// Little-endian sample bytes.
std::vector<uint8_t> pcm16(const std::vector<int16_t>& samples);
std::vector<uint8_t> pcm24(const std::vector<int32_t>& samples);
std::vector<uint8_t> float32(const std::vector<float>& samples);
std::vector<uint8_t> float64(const std::vector<double>& samples);

// A folder that is removed with the object.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    std::string path(const std::string& name) const;

  private:
    std::filesystem::path folder_;
};
