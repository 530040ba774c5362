#pragma once

// The few operating-system services the stand-in host needs beyond the C++
// library. They live in platform.cpp, the only file that sees windows.h: its
// types clash with the project's own DirectSound declarations.

#include <cstdint>

namespace platform {

uint32_t thread_id();
void raise_thread_priority();

// A library loaded at run time; null and the system's error code on failure.
void* load_library(const char* path, uint32_t* error);
void free_library(void* library);
void* find_symbol(void* library, const char* name);

// A window nobody sees, for a DirectSound that wants one.
void* hidden_window();

} // namespace platform
