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

} // namespace platform
