#pragma once

// The few operating-system services the stand-in host needs beyond the C++
// library. They live in platform.cpp, the only file that sees windows.h: its
// types clash with the project's own DirectSound declarations.

#include <cstdint>

namespace platform {

uint32_t thread_id();
void raise_thread_priority();

// The performance counter and its ticks per second.
int64_t performance_counter();
int64_t performance_frequency();
// A thread's CPU time, user plus kernel, in 100 ns units; 0 if it cannot be read.
int64_t thread_cpu_time(uint32_t thread_id);

// A library loaded at run time; null and the system's error code on failure.
void* load_library(const char* path, uint32_t* error);
void free_library(void* library);
void* find_symbol(void* library, const char* name);

// A window nobody sees, for a DirectSound that wants one.
void* hidden_window();

// Called from the library's entry point when the program ends (defined by
// the host, lifecycle.cpp).
void process_ends();

// One line for a debugger (OutputDebugStringA).
void debug_line(const char* text);

// The bytes a loaded library's image spans from its base (its handle).
uint32_t image_size(void* library);

// Memory that holds code the host writes at run time; null if none is left.
void* code_memory(uint32_t bytes);
void code_written(void* code, uint32_t bytes);

// A thread-local slot whose value a thread reads back; fs_offset is where
// the slot sits in the thread's block, for code that stores into it
// directly, or 0 if it cannot be reached so.
struct ThreadSlot {
    uint32_t index;
    uint32_t fs_offset;
};
ThreadSlot thread_slot();
void* thread_slot_value(const ThreadSlot& slot);
void set_thread_slot_value(const ThreadSlot& slot, void* value);

} // namespace platform
