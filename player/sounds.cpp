/*
 * Makes the mono 8- or 16-bit samples that a voice plays, from a WAV file or from a text recipe.
 * load_wav reads the whole file into memory, walks its chunks, keeps what the format chunk says
 * and, on reaching the data chunk, checks the format and converts the samples. generate_sound
 * splits a recipe into a kind and numbers and computes the samples one by one through fade and
 * put. Both fill the caller's Sound with its description, or answer false with a message, which
 * for some unplayable files ends in a sox command that makes a playable copy.
 */
#include "player/sounds.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sorvane/provider.h"

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr double PEAK = 0.5; // of full scale, so that a few voices sum without clipping

// Built byte by byte, lowest first, so that neither the host's byte order nor the alignment of p
// matters. The casts come before the shifts because a uint8_t would become a signed int, and a
// high top byte shifted by 24 would run into its sign.
uint32_t read_u32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t read_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Appends one sample in [-1, 1] in the sound's format.
void put(Sound& sound, double value) {
    if (value > 1.0) {
        value = 1.0;
    } else if (value < -1.0) {
        value = -1.0;
    }
    if (sound.bits == 8) {
        // 8-bit WAV samples are unsigned with silence at 128, so -1 to 1 becomes 1 to 255.
        sound.data.push_back(static_cast<uint8_t>(std::lround(128.0 + value * 127.0)));
    } else {
        // Scaling by 32767 keeps both ends within int16_t: 1 gives 32767 and -1 gives -32767. The
        // two bytes are stored low byte first.
        auto sample = static_cast<int16_t>(std::lround(value * 32767.0));
        sound.data.push_back(static_cast<uint8_t>(sample & 0xFF));
        sound.data.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
}

// Short fades keep the edges from clicking without changing the length.
double fade(size_t i, size_t n, uint32_t rate) {
    // At 22050 Hz the ramp is 110 samples. A sound shorter than four ramps, here 440 samples, gets
    // no fades, so the two ramps never take more than half of a sound.
    size_t ramp = rate / 200; // 5 ms
    if (ramp == 0 || n < 4 * ramp) {
        return 1.0;
    }
    if (i < ramp) {
        return static_cast<double>(i) / static_cast<double>(ramp);
    }
    if (i >= n - ramp) {
        // Counts down to exactly 0 at the last sample, i = n - 1, as the ramp at the start begins
        // at 0.
        return static_cast<double>(n - 1 - i) / static_cast<double>(ramp);
    }
    return 1.0;
}

// Reads the optional rate and bits that end a recipe, starting at index first. In
// "tone:440,2,44100,8" first is 2, so the rate is 44100 and the bits are 8. Left out, they are
// 22050 and 16. A third number there is an error, and the sound is changed only when both values
// are good.
bool set_format(Sound& sound, const std::vector<double>& numbers, size_t first,
                std::string& error) {
    double rate = numbers.size() > first ? numbers[first] : 22050.0;
    double bits = numbers.size() > first + 1 ? numbers[first + 1] : 16.0;
    if (numbers.size() > first + 2) {
        error = "too many numbers";
        return false;
    }
    // Checked before the conversions, which are undefined out of range.
    if (!(rate >= SORVANE_RATE_MIN && rate <= SORVANE_RATE_MAX)) {
        error = "rate must be " + std::to_string(SORVANE_RATE_MIN) + " to " +
                std::to_string(SORVANE_RATE_MAX) + " Hz";
        return false;
    }
    if (bits != 8.0 && bits != 16.0) {
        error = "bits must be 8 or 16";
        return false;
    }
    sound.rate = static_cast<uint32_t>(rate);
    sound.bits = static_cast<int32_t>(bits);
    return true;
}

} // namespace

std::vector<double> parse_numbers(const std::string& text, bool& ok) {
    std::vector<double> numbers;
    ok = true;
    // No text is a valid, empty list, which is what lets "noise" stand without numbers.
    if (text.empty()) {
        return numbers;
    }
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ',')) {
        char* end = nullptr;
        double value = std::strtod(item.c_str(), &end);
        // strtod stops at the first character it cannot use, so "2s" leaves end at the 's' and
        // fails. A number too large for a double comes back infinite and fails as well. The
        // numbers read before the bad one are still returned, so callers must test ok first.
        if (item.empty() || *end != '\0' || !std::isfinite(value)) {
            ok = false;
            return numbers;
        }
        numbers.push_back(value);
    }
    return numbers;
}

namespace {

// A chunk name for a message: its four bytes, with anything unprintable as '?'.
std::string chunk_name(const uint8_t* id) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        name += id[i] >= 0x20 && id[i] < 0x7F ? static_cast<char>(id[i]) : '?';
    }
    return name;
}

// What the fmt chunk says, the extensible format's sub-format in place of
// its tag.
struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    // Bytes in one frame, that is, one sample of every channel.
    uint16_t block_align = 0;
    uint16_t bits = 0;
    bool extensible = false;
};

constexpr uint16_t FORMAT_EXTENSIBLE = 0xFFFE;
constexpr uint16_t FORMAT_FLOAT = 3;
// The sub-format GUIDs of the extensible format are a format tag in the
// first two bytes followed by these fourteen.
constexpr uint8_t SUBFORMAT_TAIL[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

std::string shell_quoted(const std::string& text) {
    // Names made only of these characters mean the same to a POSIX shell with or without quotes,
    // so they stay readable. Others go in single quotes, where only the quote itself is special:
    // it closes the quoting, adds an escaped quote and opens it again.
    if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "/._-+:=,") == std::string::npos) {
        return text;
    }
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A length with the digits a short sound needs (a 2 ms click reads 0.002 s,
// not 0.00 s; below a millisecond, in milliseconds).
std::string duration_text(double seconds) {
    char text[32];
    if (seconds >= 0.1) {
        std::snprintf(text, sizeof text, "%.2f s", seconds);
    } else if (seconds >= 0.001) {
        std::snprintf(text, sizeof text, "%.3f s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%.3f ms", seconds * 1000.0);
    }
    return text;
}

// The sox command that writes a copy of the file that a voice plays; a rate
// of 0 (not known) is kept by sox as the file's.
std::string sox_command(const std::string& path, uint32_t rate) {
    std::string stem = path;
    size_t dot = stem.find_last_of('.');
    // A dot counts as the start of an extension only if no slash follows it. "a.b/kick" keeps its
    // whole name, while "a.b/kick.aiff" becomes "a.b/kick-mono16.wav".
    if (dot != std::string::npos && stem.find_first_of("/\\", dot) == std::string::npos) {
        stem.resize(dot);
    }
    std::string command = "sox " + shell_quoted(path) + " -c 1 -b 16 -e signed-integer";
    // A rate the provider does not take is replaced, as otherwise the converted copy would be
    // refused by check_format in turn.
    if (rate > SORVANE_RATE_MAX) {
        command += " -r 48000";
    } else if (rate != 0 && rate < SORVANE_RATE_MIN) {
        command += " -r 8000";
    }
    return command + " " + shell_quoted(stem + "-mono16.wav");
}

// An AIFF file's sample rate, from its COMM chunk (big-endian, the rate an
// 80-bit extended float); 0 when there is none to read.
uint32_t aiff_rate(const std::vector<uint8_t>& bytes) {
    // The chunks start after "FORM", the size and the form type, four bytes each.
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        uint32_t size = (uint32_t{chunk[4]} << 24) | (uint32_t{chunk[5]} << 16) |
                        (uint32_t{chunk[6]} << 8) | chunk[7];
        if (std::memcmp(chunk, "COMM", 4) == 0) {
            // The 18 bytes are channels (2), frames (4), sample size (2) and the rate (10); the
            // rate therefore starts 8 bytes into the body.
            if (size < 18 || bytes.size() - at - 8 < 18) {
                return 0;
            }
            const uint8_t* rate = chunk + 8 + 8;
            // The exponent is biased by 16383, and the mantissa is a 64-bit integer whose top bit
            // counts as one, hence the further 63. For 44100 Hz the exponent bytes are 40 0E, or
            // 16398, giving -48; the mantissa is 44100 shifted left by 48, so ldexp returns 44100.
            int exponent = ((rate[0] & 0x7F) << 8 | rate[1]) - 16383 - 63;
            uint64_t mantissa = 0;
            for (int i = 0; i < 8; ++i) {
                mantissa = mantissa << 8 | rate[2 + i];
            }
            double value = std::ldexp(static_cast<double>(mantissa), exponent);
            return (rate[0] & 0x80) != 0 || !(value >= 1.0) || value > 4e9
                       ? 0
                       : static_cast<uint32_t>(std::lround(value));
        }
        // The loop condition ensures at + 8 is within the file, so the subtraction cannot wrap. A
        // chunk that runs past the end leaves the rate unknown.
        if (size > bytes.size() - at - 8) {
            return 0;
        }
        // Chunks of odd size are followed by a pad byte that their size does not count.
        at += 8 + size + (size & 1);
    }
    return 0;
}

std::string sox_hint(const std::string& path, uint32_t rate) {
    return ". Convert it with: " + sox_command(path, rate);
}

// Reads the fmt chunk's body.
bool read_format(const std::string& path, const uint8_t* body, uint32_t size, Format& format,
                 std::string& error) {
    // Sixteen bytes are the part that every WAV format chunk has; the fields below are read at
    // fixed offsets within it.
    if (size < 16) {
        error = path + ": format chunk of " + std::to_string(size) + " bytes; it needs at least 16";
        return false;
    }
    format.tag = read_u16(body);
    format.channels = read_u16(body + 2);
    format.rate = read_u32(body + 4);
    format.block_align = read_u16(body + 12);
    format.bits = read_u16(body + 14);
    format.extensible = format.tag == FORMAT_EXTENSIBLE;
    if (!format.extensible) {
        return true;
    }
    if (size < 40) {
        error =
            path + ": extensible format chunk of " + std::to_string(size) + " bytes; it needs 40";
        return false;
    }
    uint16_t valid_bits = read_u16(body + 18);
    // The sub-format fills body bytes 24 to 39. Its tail is compared before the first two bytes
    // are taken as a tag, since they mean a format tag only in front of this tail. After that,
    // check_format can treat plain and extensible files alike.
    if (std::memcmp(body + 26, SUBFORMAT_TAIL, sizeof SUBFORMAT_TAIL) != 0) {
        error = path +
                ": extensible format of an unknown sub-format; only linear PCM can be "
                "played" +
                sox_hint(path, format.rate);
        return false;
    }
    if (valid_bits > format.bits) {
        error = path + ": " + std::to_string(valid_bits) + " valid bits in " +
                std::to_string(format.bits) + "-bit samples; the file is damaged";
        return false;
    }
    // Fewer valid bits than the container holds are the high ones: the
    // samples play as they are.
    format.tag = read_u16(body + 24);
    return true;
}

// Checks the format against what the loader reads: linear PCM of 8 to 32
// bits or floating point of 32 or 64, of any number of channels.
bool check_format(const std::string& path, const Format& format, std::string& error) {
    bool pcm = format.tag == 1;
    bool floating = format.tag == FORMAT_FLOAT;
    if (!pcm && !floating) {
        error = path + ": not PCM data (format tag " + std::to_string(format.tag) +
                "); only linear PCM or floating point can be played" + sox_hint(path, format.rate);
        return false;
    }
    bool bits_known =
        pcm ? format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32
            : format.bits == 32 || format.bits == 64;
    if (!bits_known) {
        error =
            path + ": " + std::to_string(format.bits) + "-bit " +
            (pcm ? "samples; only 8, 16, 24 or 32 bits" : "floating point; only 32 or 64 bits") +
            sox_hint(path, format.rate);
        return false;
    }
    if (format.channels == 0) {
        error = path + ": 0 channels; the file is damaged";
        return false;
    }
    // Together with the checks above, this makes block_align at least 1, which load_wav needs when
    // it divides by it. It also ensures that samples are packed without gaps, as take_samples
    // steps from channel to channel by bits / 8: 24-bit stereo must have 6 bytes a frame.
    if (format.block_align != format.channels * (format.bits / 8)) {
        error = path + ": block align " + std::to_string(format.block_align) + " for " +
                (format.channels == 1 ? std::string("mono")
                                      : std::to_string(format.channels) + "-channel") +
                " " + std::to_string(format.bits) + "-bit samples; it must be " +
                std::to_string(format.channels * (format.bits / 8));
        return false;
    }
    // DirectSound's mixer can fault on a rate outside its range; it must never get one.
    if (format.rate < SORVANE_RATE_MIN || format.rate > SORVANE_RATE_MAX) {
        error = path + ": sample rate " + std::to_string(format.rate) + " Hz; only " +
                std::to_string(SORVANE_RATE_MIN) + " to " + std::to_string(SORVANE_RATE_MAX) +
                " Hz can be played" + (format.rate == 0 ? "" : sox_hint(path, format.rate));
        return false;
    }
    return true;
}

// One sample of the file's format as a value in [-1, 1].
double sample_value(const uint8_t* p, const Format& format) {
    if (format.tag == FORMAT_FLOAT) {
        double value = 0.0;
        if (format.bits == 32) {
            uint32_t raw = read_u32(p);
            float f = 0.0f;
            // Copying the bytes is the defined way to read an integer's bits as a float.
            std::memcpy(&f, &raw, sizeof f);
            value = f;
        } else {
            uint64_t raw = read_u32(p) | static_cast<uint64_t>(read_u32(p + 4)) << 32;
            std::memcpy(&value, &raw, sizeof value);
        }
        // A NaN or infinity counts as silence; otherwise it would spoil the mean of its frame and
        // reach the conversion to int16_t. Finite values beyond 1 pass through here and are
        // clamped in take_samples.
        return std::isfinite(value) ? value : 0.0;
    }
    switch (format.bits) {
    case 8:
        // 8-bit samples are unsigned: 0 gives -1, 128 gives 0 and 255 gives about 0.992.
        return (static_cast<int>(p[0]) - 128) / 128.0;
    case 16:
        return static_cast<int16_t>(read_u16(p)) / 32768.0;
    case 24: {
        // The three bytes go to the top of the 32 bits so that their sign bit becomes the sign of
        // the int32_t. The bytes 00 00 80 give -2147483648 and so -1.
        auto raw = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                        static_cast<uint32_t>(p[1]) << 16 |
                                        static_cast<uint32_t>(p[2]) << 24);
        return raw / 2147483648.0;
    }
    default:
        return static_cast<int32_t>(read_u32(p)) / 2147483648.0;
    }
}

// What the provider takes from what the file holds: 8- or 16-bit mono as it
// is, anything else as 16-bit mono, a frame's channels by their mean.
void take_samples(const uint8_t* data, size_t frames, const Format& format, Sound& sound) {
    bool as_is = format.tag == 1 && format.channels == 1 && format.bits <= 16;
    if (as_is) {
        sound.bits = format.bits;
        // Only whole frames are copied; bytes of a last, incomplete frame are left out.
        sound.data.assign(data, data + frames * format.block_align);
        return;
    }
    sound.bits = 16;
    sound.data.clear();
    sound.data.reserve(frames * 2);
    size_t width = format.bits / 8;
    for (size_t frame = 0; frame < frames; ++frame) {
        const uint8_t* p = data + frame * format.block_align;
        double sum = 0.0;
        for (size_t channel = 0; channel < format.channels; ++channel) {
            sum += sample_value(p + channel * width, format);
        }
        // A stereo frame of 0.5 and -0.25 has the mean 0.125 and becomes 4096. A full-scale 1
        // would become 32768, one more than int16_t holds, so the value is clamped before the
        // conversion. Clamping after the mean lets loud channels of opposite sign cancel first.
        double value = std::round(sum / format.channels * 32768.0);
        auto sample = static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
        sound.data.push_back(static_cast<uint8_t>(sample & 0xFF));
        sound.data.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
}

// What the start line says of a file: its format, and what it was made into.
std::string file_description(const std::string& path, const Format& format, const Sound& sound) {
    std::string kind = std::to_string(format.bits) + "-bit" +
                       (format.tag == FORMAT_FLOAT ? " float" : "") + " " +
                       std::to_string(format.rate) + " Hz";
    if (format.channels == 2) {
        kind += " stereo";
    } else if (format.channels > 2) {
        // Appended piece by piece: " " + a temporary string trips GCC 12's
        // -Wrestrict in an optimised build.
        kind += ' ';
        kind += std::to_string(format.channels);
        kind += "-channel";
    }
    kind += ", " + duration_text(sound.seconds());
    if (format.extensible) {
        kind += ", extensible format";
    }
    // The same test as as_is in take_samples, turned round; the two must change together or the
    // description will be wrong about the conversion.
    bool converted = !(format.tag == 1 && format.channels == 1 && format.bits <= 16);
    if (converted) {
        kind += ", converted on load to 16-bit mono";
        if (format.channels > 1) {
            kind += " (the mean of its " + std::to_string(format.channels) + " channels)";
        }
    }
    return path + " (" + kind + ")";
}

} // namespace

bool load_wav(const std::string& path, Sound& sound, std::string& error, std::string& warning) {
    // Cleared first because a warning goes with success: a caller finds it set when a cut-off file
    // loads.
    warning.clear();
    std::error_code ignored;
    // Asked before opening because some systems open a folder as a file and fail only on reading.
    // The error_code overload reports trouble without throwing, and a path that does not exist
    // falls through to the open below.
    if (std::filesystem::is_directory(path, ignored)) {
        error = path + ": is a folder; name a WAV file in it";
        return false;
    }
    // Binary mode keeps Windows from changing line-end bytes and from stopping at a 0x1A byte
    // within the samples.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open: " + std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    // The comparisons below read bytes 0 to 11 without further checks.
    if (bytes.size() < 12) {
        error = path + ": " + std::to_string(bytes.size()) +
                " bytes, shorter than a RIFF header; not a WAV file";
        return false;
    }
    if (std::memcmp(bytes.data(), "FORM", 4) == 0 &&
        (std::memcmp(bytes.data() + 8, "AIFF", 4) == 0 ||
         std::memcmp(bytes.data() + 8, "AIFC", 4) == 0)) {
        error = path + ": an AIFF file; AIFF is not read: convert it with: " +
                sox_command(path, aiff_rate(bytes));
        return false;
    }
    if (std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        error = path + ": not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    bool have_format = false;
    Format format;
    // Sizes are compared with what is left before anything is added, so that
    // a size near 2^32 cannot wrap the offset back onto an earlier chunk.
    size_t at = 12;
    // at never exceeds bytes.size(), so the subtraction cannot wrap. Fewer than 8 bytes cannot
    // hold a chunk header and end the walk.
    while (bytes.size() - at >= 8) {
        const uint8_t* chunk = bytes.data() + at;
        uint32_t size = read_u32(chunk + 4);
        size_t body = at + 8;
        size_t present = bytes.size() - body;
        // Handled before the general size check because only the data chunk may claim more than
        // the file holds. The walk ends here: later chunks are not read, and the format must have
        // come first, since the samples cannot be divided into frames without it.
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                error = path + ": data before the format chunk";
                return false;
            }
            if (!check_format(path, format, error)) {
                return false;
            }
            size_t length = size;
            if (size > present) { // a cut-off file plays what it has
                length = present;
                warning = path + ": the data chunk claims " + std::to_string(size) +
                          " bytes but the file holds only " + std::to_string(present) +
                          "; playing what is there";
            }
            // Rounds down: 10 bytes of 16-bit stereo are 2 frames, and the last 2 bytes are
            // dropped. Fewer bytes than one frame count as no samples.
            size_t frames = length / format.block_align;
            if (frames == 0) {
                error = path + ": no samples";
                return false;
            }
            sound.rate = format.rate;
            take_samples(bytes.data() + body, frames, format, sound);
            // Made last because it states the sound's length, which is asked of the filled Sound.
            sound.description = file_description(path, format, sound);
            return true;
        }
        if (size > present) {
            error = path + ": the \"" + chunk_name(chunk) + "\" chunk claims " +
                    std::to_string(size) + " bytes but only " + std::to_string(present) +
                    " are left in the file; the file is damaged";
            return false;
        }
        // Only read here and judged at the data chunk. If there are several format chunks before
        // the data, the last one counts.
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!read_format(path, chunk + 8, size, format, error)) {
                return false;
            }
            have_format = true;
        }
        at = body + size;
        if (size % 2 != 0 && at < bytes.size()) { // the pad byte, unless the file ends first
            ++at;
        }
    }
    error = path + (have_format ? ": no data chunk" : ": no format chunk");
    return false;
}

// Tests how the name begins: rfind with position 0 can match only at the start. "noise" has no
// colon because it needs no numbers.
bool is_generated(const std::string& recipe) {
    for (const char* kind : {"tone:", "buzz:", "chirp:", "noise", "beep:"}) {
        if (recipe.rfind(kind, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Numbers come in the order of the kind, then rate and bits; to give a rate, the ones before it
// must be written too. Samples are appended to sound.data, which is expected to be empty on entry.
bool generate_sound(const std::string& recipe, Sound& sound, std::string& error) {
    size_t colon = recipe.find(':');
    std::string kind = recipe.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : recipe.substr(colon + 1);
    bool ok = false;
    std::vector<double> n = parse_numbers(rest, ok);
    if (!ok) {
        error = recipe + ": numbers expected, separated by commas";
        return false;
    }
    auto fail = [&](const std::string& why) {
        // The new text is complete before it is assigned, so why may be error itself, as it is
        // when set_format fails.
        error = recipe + ": " + why;
        return false;
    };

    double seconds = 2.0;
    double from = 0.0;
    double to = 0.0;
    double off = 0.0;
    // The index of the first number that belongs to the format and not to the kind: 1 for noise, 2
    // for tone and buzz, 3 for chirp and beep.
    size_t format_at = 0;
    if (kind == "tone" || kind == "buzz") {
        if (n.empty()) {
            return fail("frequency missing");
        }
        from = to = n[0];
        if (n.size() > 1) {
            seconds = n[1];
        }
        format_at = 2;
    } else if (kind == "chirp") {
        if (n.size() < 2) {
            return fail("two frequencies expected");
        }
        from = n[0];
        to = n[1];
        if (n.size() > 2) {
            seconds = n[2];
        }
        format_at = 3;
    } else if (kind == "noise") {
        if (!n.empty()) {
            seconds = n[0];
        }
        format_at = 1;
    } else if (kind == "beep") {
        if (n.size() < 3) {
            return fail("frequency, on and off seconds expected");
        }
        from = to = n[0];
        seconds = n[1];
        off = n[2];
        format_at = 3;
    } else {
        return fail("unknown sound");
    }
    // Must come before the frequency check and the sample count, which both use sound.rate.
    if (!set_format(sound, n, format_at, error)) {
        return fail(error);
    }
    if (!(seconds > 0.0) || seconds > 600.0 || off < 0.0 || off > 600.0) {
        return fail("length must be above 0 and at most 600 seconds");
    }
    // A frequency of half the rate or more cannot be represented by the samples and would sound as
    // a lower one. Noise has no frequency, and its zeros would fail here.
    if (kind != "noise" &&
        (from <= 0.0 || to <= 0.0 || from >= sound.rate / 2.0 || to >= sound.rate / 2.0)) {
        return fail("frequencies must lie between 0 and half the rate");
    }

    auto count = static_cast<size_t>(std::lround(seconds * sound.rate));
    sound.data.reserve((count + static_cast<size_t>(off * sound.rate)) * sound.bytes_per_sample());
    // A fixed start value makes the noise the same on every run.
    uint32_t noise_state = 0x12345678u;
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / sound.rate;
        double value = 0.0;
        if (kind == "noise") {
            // Unsigned arithmetic wraps at 2^32 by definition, which keeps the sequence going. The
            // upper 24 bits divided by 2^23 lie from 0 to just below 2, so the value lies from -1
            // to just below 1.
            noise_state = noise_state * 1664525u + 1013904223u;
            value = (static_cast<double>(noise_state >> 8) / 8388608.0 - 1.0);
        } else {
            double frequency = kind == "chirp" ? from + (to - from) * t / seconds : from;
            // The phase is summed step by step because a chirp's frequency changes with each
            // sample; the sine of frequency times t would sweep too fast. "chirp:200,800,2" has
            // reached 500 Hz after one second.
            phase += 2.0 * PI * frequency / sound.rate;
            if (kind == "buzz") {
                for (int h = 1; h <= 12; ++h) {
                    // Harmonics at or above half the rate are left out, as they would fold back to
                    // wrong pitches. A 2000 Hz buzz at 22050 Hz keeps five, up to 10000 Hz.
                    if (h * from < sound.rate / 2.0) {
                        value += std::sin(h * phase) / h;
                    }
                }
                value /= 1.9; // the sum's peak for twelve harmonics
            } else {
                value = std::sin(phase);
            }
        }
        // The fade is measured against count, the sounding part alone, so a beep has faded out
        // before its silence begins.
        put(sound, PEAK * value * fade(i, count, sound.rate));
    }
    // The pause is part of the data, so a looped beep repeats with it. "beep:880,0.1,0.4" at 22050
    // Hz is 2205 samples of tone and 8820 of silence, and repeats every half second. For the other
    // kinds off is 0 and nothing is added.
    auto silence = static_cast<size_t>(std::lround(off * sound.rate));
    for (size_t i = 0; i < silence; ++i) {
        put(sound, 0.0);
    }
    char text[160];
    std::snprintf(text, sizeof text, " (%d-bit %u Hz, ", sound.bits, sound.rate);
    sound.description = recipe + text + duration_text(sound.seconds()) + ")";
    return true;
}
