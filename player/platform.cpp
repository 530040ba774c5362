#include "player/platform.h"

#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <vector>

namespace {

std::atomic<bool> interrupt_seen{false};

// Runs on a thread of its own, which Windows starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
        return FALSE;
    }
    // A second Ctrl-C goes to the default handler, which ends the process.
    return interrupt_seen.exchange(true) ? FALSE : TRUE;
}

// OutputDebugStringA raises this for a debugger to catch; without one, the
// first handler to see it may take the text.
constexpr DWORD DEBUG_PRINT = 0x40010006;

LONG CALLBACK on_debug_print(EXCEPTION_POINTERS* exception) {
    const EXCEPTION_RECORD* record = exception->ExceptionRecord;
    if (record->ExceptionCode != DEBUG_PRINT || record->NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    const size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
    std::string line(text, length != 0 && text[length - 1] == '\0' ? length - 1 : length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    // One write per line, so that lines from the timer thread stay whole.
    line = "trace: " + line + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

void show_provider_trace() {
    SetEnvironmentVariableA("SORVANE_TRACE", "1");
    AddVectoredExceptionHandler(1, on_debug_print);
}

void catch_interrupts() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupted() {
    return interrupt_seen.load();
}

std::string loaded_path(const char* library) {
    HMODULE module = GetModuleHandleA(library);
    if (module == nullptr) {
        return "";
    }
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(module, path, sizeof path);
    return length == 0 || length >= sizeof path ? "" : std::string(path, length);
}

std::string player_folder() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        return "";
    }
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string full_path(const std::string& path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length == 0 || length >= sizeof full ? path : std::string(full, length);
}

bool file_exists(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string file_version(const std::string& path) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) {
        return "";
    }
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
        return "";
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length) ||
        info == nullptr || length < sizeof *info) {
        return "";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", info->dwFileVersionMS >> 16,
                  info->dwFileVersionMS & 0xFFFF, info->dwFileVersionLS >> 16,
                  info->dwFileVersionLS & 0xFFFF);
    return text;
}

bool output_is_terminal() {
    return _isatty(_fileno(stdout)) != 0;
}

namespace {

// DirectSoundEnumerateA's callback: a device's GUID (null for the default),
// description and module. Answers TRUE to go on.
using DeviceCallback = BOOL(CALLBACK*)(void* guid, const char* description, const char* module,
                                       void* context);
using Enumerate = HRESULT(WINAPI*)(DeviceCallback callback, void* context);

BOOL CALLBACK add_device(void* guid, const char* description, const char* module, void* context) {
    // The default's own entry names no device; the first one after it is the device.
    if (guid != nullptr) {
        static_cast<std::vector<SoundDevice>*>(context)->push_back(
            {description != nullptr ? description : "", module != nullptr ? module : ""});
    }
    return TRUE;
}

} // namespace

std::vector<SoundDevice> directsound_devices() {
    std::vector<SoundDevice> devices;
    HMODULE dsound = LoadLibraryA("dsound.dll");
    if (dsound == nullptr) {
        return devices;
    }
    auto enumerate = reinterpret_cast<Enumerate>(
        reinterpret_cast<void*>(GetProcAddress(dsound, "DirectSoundEnumerateA")));
    if (enumerate != nullptr) {
        enumerate(add_device, &devices);
    }
    FreeLibrary(dsound);
    return devices;
}
