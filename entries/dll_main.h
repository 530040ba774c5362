#pragma once

#include <cstdint>

#include "host/call.h"

constexpr uint32_t DLL_PROCESS_DETACH = 0;
constexpr uint32_t DLL_PROCESS_ATTACH = 1;

// The library's entry point: registers both interfaces at process attach and
// unregisters them at process detach. Always answers 1.
extern "C" int32_t HOST_CALL DllMain(void* instance, uint32_t reason, void* reserved);
