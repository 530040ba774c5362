/*
 * Turns an unhandled Windows exception into one line on stderr, built from a program name and a
 * current activity that are kept only as pointers, so the texts passed in must outlive the report.
 */
#include "tests/e2e/crash_report.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace {

const char* program_name = "program";
const char* volatile context = "";

LONG WINAPI report(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    char module[MAX_PATH] = "(no module)";
    HMODULE owner = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(record->ExceptionAddress), &owner) &&
        GetModuleFileNameA(owner, module, sizeof module) == 0) {
        std::snprintf(module, sizeof module, "(unnamed module)");
    }
    std::fprintf(stderr, "%s: exception 0x%08lX at %p in %s%s%s\n", program_name,
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress,
                 module, *context != 0 ? ", in " : "", context);
    // _Exit runs no destructors or exit handlers, which could fault again in a broken process, and
    // need not flush streams, so the line is flushed first.
    std::fflush(stderr);
    std::_Exit(3);
}

} // namespace

void crash_context(const char* text) {
    context = text;
}

void report_crashes(const char* program) {
    program_name = program;
    SetUnhandledExceptionFilter(report);
}
