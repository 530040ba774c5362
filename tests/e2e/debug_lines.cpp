/*
 * A vectored exception handler takes the text out of each debug-print exception and appends it to
 * a list. The mutex guards that list because the handler runs on whichever thread printed, and
 * readers get a copy.
 */
#include "tests/e2e/debug_lines.h"

#include <mutex>
#include <windows.h>

namespace {

// OutputDebugStringA raises this for a debugger to catch.
constexpr DWORD DEBUG_PRINT = 0x40010006;

std::mutex lines_lock;
std::vector<std::string> lines;

LONG CALLBACK on_debug_print(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode != DEBUG_PRINT || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // The first parameter is the length, which counts the terminating null, and the second is the
    // text's address.
    std::string line(reinterpret_cast<const char*>(record->ExceptionInformation[1]),
                     static_cast<size_t>(record->ExceptionInformation[0]));
    while (!line.empty() && (line.back() == '\0' || line.back() == '\n')) {
        line.pop_back();
    }
    std::lock_guard<std::mutex> hold(lines_lock);
    lines.push_back(line);
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

void keep_debug_lines() {
    AddVectoredExceptionHandler(1, on_debug_print);
}

std::vector<std::string> debug_lines() {
    std::lock_guard<std::mutex> hold(lines_lock);
    return lines;
}
