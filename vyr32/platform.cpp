/*
 * Wraps the Win32 calls for threads, clocks, run-time libraries and a window in plain integers and
 * void pointers. Library handles are cast back here, so free_library and find_symbol must be given
 * what load_library answered.
 */
#include "vyr32/platform.h"

#include <windows.h>

namespace platform {

uint32_t thread_id() {
    return GetCurrentThreadId();
}

void raise_thread_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

int64_t performance_counter() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

int64_t performance_frequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

int64_t thread_cpu_time(uint32_t thread_id) {
    HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread_id);
    if (thread == nullptr) {
        return 0;
    }
    FILETIME creation, exit, kernel, user;
    const BOOL read = GetThreadTimes(thread, &creation, &exit, &kernel, &user);
    CloseHandle(thread);
    if (!read) {
        return 0;
    }
    // Joins the two 32-bit halves into one count: a high half of 1 and a low half of 0 make
    // 4294967296 units, about 429 seconds.
    auto value = [](const FILETIME& t) {
        return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                    t.dwLowDateTime);
    };
    return value(kernel) + value(user);
}

void* load_library(const char* path, uint32_t* error) {
    // The error code is read straight after the load, before another system call can overwrite it;
    // on success it is set to 0.
    HMODULE module = LoadLibraryA(path);
    if (error != nullptr) {
        *error = module == nullptr ? GetLastError() : 0;
    }
    return reinterpret_cast<void*>(module);
}

void free_library(void* library) {
    FreeLibrary(reinterpret_cast<HMODULE>(library));
}

void* find_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}

void* hidden_window() {
    static HWND window;
    // One window is made and then reused. If creation fails, window stays null and the next call
    // tries again; registering the class a second time then fails, but the class already exists,
    // so creation can still go ahead.
    if (window != nullptr) {
        return window;
    }
    static const char CLASS_NAME[] = "vyr32 output";
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = CLASS_NAME;
    RegisterClassA(&window_class);
    window = CreateWindowExA(0, CLASS_NAME, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             window_class.hInstance, nullptr);
    return window;
}

} // namespace platform
