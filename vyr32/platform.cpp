#include "vyr32/platform.h"

#include <windows.h>

namespace platform {

uint32_t thread_id() {
    return GetCurrentThreadId();
}

void raise_thread_priority() {
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
}

void* load_library(const char* path, uint32_t* error) {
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
