#include "tests/e2e/stack_walk.h"

#include <windows.h>

#include <dbghelp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* symbol_path = nullptr;

const char* module_name(DWORD64 address) {
    static char path[MAX_PATH];
    HMODULE module = nullptr;
    if (GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(address)), &module) == 0 ||
        GetModuleFileNameA(module, path, sizeof path) == 0) {
        return "?";
    }
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

void print_frame(HANDLE process, int index, DWORD64 pc) {
    // A caller's frame holds its return address, just past its call.
    const DWORD64 at = index == 0 ? pc : pc - 1;
    alignas(SYMBOL_INFO) char storage[sizeof(SYMBOL_INFO) + MAX_SYM_NAME] = {};
    auto* symbol = reinterpret_cast<SYMBOL_INFO*>(storage);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = MAX_SYM_NAME;
    DWORD64 displacement = 0;
    const char* function = SymFromAddr(process, at, &displacement, symbol) ? symbol->Name : "?";
    IMAGEHLP_LINE64 line{};
    line.SizeOfStruct = sizeof line;
    DWORD column = 0;
    const bool has_line = SymGetLineFromAddr64(process, at, &column, &line) != 0;
    std::printf("frame %d %s 0x%08llX %s %s:%lu\n", index, module_name(pc),
                static_cast<unsigned long long>(pc), function, has_line ? line.FileName : "?",
                has_line ? static_cast<unsigned long>(line.LineNumber) : 0ul);
}

// Where dbghelp took the provider's symbols from.
const char* provider_symbols(HANDLE process) {
    static IMAGEHLP_MODULE64 module;
    module.SizeOfStruct = sizeof module;
    const DWORD64 base =
        SymGetModuleBase64(process, reinterpret_cast<uintptr_t>(GetModuleHandleA("sorvane.dll")));
    if (base == 0 || !SymGetModuleInfo64(process, base, &module) || module.SymType == SymNone ||
        module.SymType == SymDeferred) {
        return "none";
    }
    return module.LoadedPdbName[0] != 0 ? module.LoadedPdbName : module.LoadedImageName;
}

// The walk runs before dbghelp knows the modules, so that it follows the
// frame pointers: given the modules, Wine's dbghelp unwinds with the first
// of the PDB's frame-data records that covers an address, which for LLVM's
// records is the one for the function's first instruction, and stays at the
// frame. The frames are named once the walk is done, as a reporter that
// names them later would.
LONG WINAPI walk(EXCEPTION_POINTERS* pointers) {
    const HANDLE process = GetCurrentProcess();
    SymSetOptions(SYMOPT_LOAD_LINES | SYMOPT_UNDNAME | SYMOPT_FAIL_CRITICAL_ERRORS);
    if (!SymInitialize(process, symbol_path, FALSE)) {
        std::printf("SymInitialize failed (%lu)\n", GetLastError());
    }
    CONTEXT context = *pointers->ContextRecord;
    STACKFRAME64 frame{};
    frame.AddrPC = {context.Eip, 0, AddrModeFlat};
    frame.AddrFrame = {context.Ebp, 0, AddrModeFlat};
    frame.AddrStack = {context.Esp, 0, AddrModeFlat};
    constexpr int MOST_FRAMES = 40;
    DWORD64 frames[MOST_FRAMES] = {};
    int count = 0;
    DWORD64 last_frame = 0;
    while (count < MOST_FRAMES &&
           StackWalk64(IMAGE_FILE_MACHINE_I386, process, GetCurrentThread(), &frame, &context,
                       nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr) &&
           frame.AddrPC.Offset != 0 && (count == 0 || frame.AddrFrame.Offset > last_frame)) {
        last_frame = frame.AddrFrame.Offset;
        frames[count++] = frame.AddrPC.Offset;
    }
    SymCleanup(process);
    if (!SymInitialize(process, symbol_path, TRUE)) {
        std::printf("SymInitialize failed (%lu)\n", GetLastError());
    }
    std::printf("exception 0x%08lX at %p symbols %s\n",
                static_cast<unsigned long>(pointers->ExceptionRecord->ExceptionCode),
                pointers->ExceptionRecord->ExceptionAddress, provider_symbols(process));
    for (int index = 0; index < count; ++index) {
        print_frame(process, index, frames[index]);
    }
    std::fflush(stdout);
    std::_Exit(3);
}

} // namespace

void walk_stack_on_crash(const char* path) {
    symbol_path = path;
    SetUnhandledExceptionFilter(walk);
}

void* map_pages(uint32_t bytes, bool readable) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE,
                        readable ? PAGE_READWRITE : PAGE_NOACCESS);
}

void unmap_pages(void* pages) {
    VirtualFree(pages, 0, MEM_RELEASE);
}
