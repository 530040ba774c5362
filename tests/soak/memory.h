#pragma once

#include <cstdint>

// The process's private committed memory, in bytes. Kept apart: windows.h
// clashes with the project's own DirectSound declarations.
uint64_t soak_private_bytes();
