/*
 * Builds the text of traced calls and prints it to stdout. The append overloads each add one
 * argument to a string, and line() prints the finished text with its time. line() prints whatever
 * the switch says, so a caller asks enabled() first. The switch, the time origin and the handle
 * names are shared state without a lock of their own, so calls must not overlap.
 */
#include "player/provider_api.h"

#include <optional>
#include <utility>
#include <vector>

namespace trace {

namespace {
bool on = false;
std::optional<std::chrono::steady_clock::time_point> origin; // none before the scene's time 0
std::vector<std::pair<const void*, std::string>> names;
} // namespace

void enable(bool value) {
    on = value;
}

void set_origin(std::chrono::steady_clock::time_point time_zero) {
    origin = time_zero;
}

bool enabled() {
    return on;
}

void name(const void* handle, const std::string& text) {
    // Dropping the old name first keeps one entry for each handle, so an address used again shows
    // its new name.
    forget(handle);
    names.emplace_back(handle, text);
}

void forget(const void* handle) {
    // The first match is the only one, as name() leaves no duplicates; an unknown handle changes
    // nothing.
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].first == handle) {
            names.erase(names.begin() + static_cast<ptrdiff_t>(i));
            return;
        }
    }
}

void line(const std::string& text) {
    if (!origin) {
        std::printf("   setup    %s\n", text.c_str());
    } else {
        const double t =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *origin).count();
        std::printf("%8.3f s    %s\n", t, text.c_str());
    }
    // Without the flush, lines would wait in the buffer when stdout is a pipe or a file.
    std::fflush(stdout);
}

void append(std::string& out, const void* pointer) {
    if (pointer == nullptr) {
        out += "null";
        return;
    }
    for (const auto& [handle, text] : names) {
        if (handle == pointer) {
            out += text;
            return;
        }
    }
    char text[24];
    std::snprintf(text, sizeof text, "%p", pointer);
    out += text;
}

void append(std::string& out, const char* text) {
    if (text == nullptr) {
        out += "null";
    } else {
        out += '"';
        out += text;
        out += '"';
    }
}

void append(std::string& out, const SORVANE_SAMPLE_INFO* info) {
    if (info == nullptr) {
        out += "null";
        return;
    }
    char text[96];
    std::snprintf(text, sizeof text, "{format %d, %u bytes, %u Hz, %d bits, %d channel}",
                  static_cast<int>(info->format), static_cast<unsigned>(info->length),
                  static_cast<unsigned>(info->rate), static_cast<int>(info->bits),
                  static_cast<int>(info->channels));
    out += text;
}

void append(std::string& out, double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", number + 0.0); // -0 reads as 0
    out += text;
}

void append(std::string& out, long long number) {
    out += std::to_string(number);
}

void append(std::string& out, unsigned long long number) {
    out += std::to_string(number);
}

} // namespace trace
