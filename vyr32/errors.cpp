#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

namespace {

constexpr size_t TEXT_SIZE = 256;

std::mutex text_lock;
char error_text[TEXT_SIZE];
uint32_t error_serial;
char fault_text[TEXT_SIZE];
uint32_t fault_count;

// Called with text_lock held. Cuts the text to fit and ends it with a null: "abcdef" into 4 bytes
// gives "abc". A null out or zero size just reads the count.
uint32_t copy_out(const char* text, uint32_t serial, char* out, uint32_t size) {
    if (out != nullptr && size > 0) {
        size_t n = strlen(text);
        if (n >= size) {
            n = size - 1;
        }
        memcpy(out, text, n);
        out[n] = '\0';
    }
    return serial;
}

} // namespace

void set_error_text(const char* text) {
    std::lock_guard<std::mutex> hold(text_lock);
    snprintf(error_text, TEXT_SIZE, "%s", text != nullptr ? text : "");
    ++error_serial;
}

void report_fault(const char* format, ...) {
    char text[TEXT_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(text, TEXT_SIZE, format, args);
    va_end(args);
    {
        std::lock_guard<std::mutex> hold(text_lock);
        memcpy(fault_text, text, TEXT_SIZE);
        ++fault_count;
        snprintf(error_text, TEXT_SIZE, "%s", text);
        ++error_serial;
    }
    char line[TEXT_SIZE + 16];
    snprintf(line, sizeof line, "vyr32: %s\n", text);
    platform::debug_line(line);
}

extern "C" {

VYR32_API void HOST_CALL ZOR_set_error(const char* text) {
    VYR32_UNDER_MUTEX("ZOR_set_error");
    set_error_text(text);
}

VYR32_API uint32_t vyr32_last_error(char* out, uint32_t size) {
    std::lock_guard<std::mutex> hold(text_lock);
    return copy_out(error_text, error_serial, out, size);
}

VYR32_API uint32_t vyr32_faults(char* out, uint32_t size) {
    std::lock_guard<std::mutex> hold(text_lock);
    return copy_out(fault_text, fault_count, out, size);
}
}
