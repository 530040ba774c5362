#pragma once

// Mono PCM for a voice: read from a WAV file or generated.

#include <cstdint>
#include <string>
#include <vector>

struct Sound {
    std::vector<uint8_t> data; // 8-bit unsigned or 16-bit signed little-endian samples
    uint32_t rate = 0;
    int32_t bits = 0;
    std::string description;

    uint32_t bytes_per_sample() const {
        return static_cast<uint32_t>(bits / 8);
    }
    double seconds() const {
        return rate == 0 ? 0.0 : static_cast<double>(data.size()) / bytes_per_sample() / rate;
    }
};

// Sample rates are those the provider takes (SORVANE_RATE_MIN to
// SORVANE_RATE_MAX), from files, generated or set with --rate: DirectSound's
// own range, as its mixer fails on rates far outside it.

// Reads a WAV file, in the plain or the extensible format, of linear PCM (8,
// 16, 24 or 32 bits) or floating point (32 or 64 bits) with any number of
// channels. 8- and 16-bit mono data is kept as it is; anything else becomes
// 16-bit mono, each frame the mean of its channels, and the description says
// so. On failure answers false with a message that says why (a folder, an
// AIFF file, missing, damaged, ...), and for data that sox can make playable
// the command that does. A data chunk that runs past the end of the file
// gives the whole frames that are there, and a warning that says so; warning
// is empty otherwise.
bool load_wav(const std::string& path, Sound& sound, std::string& error, std::string& warning);

// Generated sounds, named like "tone:440,2.5,22050,16":
//   tone:FREQ[,SECONDS[,RATE[,BITS]]]         a sine
//   buzz:FREQ[,SECONDS[,RATE[,BITS]]]         a sine with twelve harmonics
//   chirp:FROM,TO[,SECONDS[,RATE[,BITS]]]     a sweep between two frequencies
//   noise[:SECONDS[,RATE[,BITS]]]             white noise
//   beep:FREQ,ON,OFF[,RATE[,BITS]]            a tone of ON seconds, then OFF seconds of silence
// Defaults: 2 seconds, 22050 Hz, 16 bits. Peaks are at half of full scale.
// Comma-separated finite numbers; ok is false on anything else.
std::vector<double> parse_numbers(const std::string& text, bool& ok);

bool is_generated(const std::string& recipe);
bool generate_sound(const std::string& recipe, Sound& sound, std::string& error);
