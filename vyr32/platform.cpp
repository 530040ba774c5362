/*
 * Wraps Win32 calls for timing, threads, libraries, a window, run-time code and thread-local
 * slots, passing handles as plain void pointers. The handle from load_library is also the image's
 * base address, so it serves find_symbol, image_size and free_library alike. Code goes into
 * code_memory first, then code_written is called before it runs. The only state kept between calls
 * is the hidden window, and DllMain passes the end of the process on to process_ends.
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
    // A FILETIME is two 32-bit halves: high 1 and low 5 give 4294967301 units. Widening before the
    // shift keeps the high half.
    auto value = [](const FILETIME& t) {
        return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                    t.dwLowDateTime);
    };
    return value(kernel) + value(user);
}

void* load_library(const char* path, uint32_t* error) {
    HMODULE module = LoadLibraryA(path);
    // The error is read straight after the load, before another system call can replace it.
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
    // A failed creation leaves null here, so the next call tries again; registering the class a
    // second time then fails harmlessly, as the class still exists.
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

void debug_line(const char* text) {
    OutputDebugStringA(text);
}

uint32_t image_size(void* library) {
    const auto* base = static_cast<const unsigned char*>(library);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    // The null test comes first, so the header is not read through a null base.
    if (base == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) {
        return 0;
    }
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE ? nt->OptionalHeader.SizeOfImage : 0;
}

void* code_memory(uint32_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
}

void code_written(void* code, uint32_t bytes) {
    FlushInstructionCache(GetCurrentProcess(), code, bytes);
}

ThreadSlot thread_slot() {
    // The first 64 slots live in the thread's own block, from 0xE10 on.
    constexpr DWORD IN_BLOCK = 64;
    constexpr uint32_t FIRST_SLOT = 0xE10;
    const DWORD index = TlsAlloc();
    // Each slot takes 4 bytes: index 5 gives 0xE10 + 20 = 0xE24. Index 64 and up, and the failure
    // value TLS_OUT_OF_INDEXES, give 0.
    return {index, index < IN_BLOCK ? FIRST_SLOT + 4 * index : 0};
}

void* thread_slot_value(const ThreadSlot& slot) {
    return slot.index == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(slot.index);
}

void set_thread_slot_value(const ThreadSlot& slot, void* value) {
    if (slot.index != TLS_OUT_OF_INDEXES) {
        TlsSetValue(slot.index, value);
    }
}

} // namespace platform

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
    // A non-null reserved at detach: the process ends, not a FreeLibrary.
    if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
        platform::process_ends();
    }
    return TRUE;
}
