#pragma once

// What the probe provider registers, for the host's tests that look it up.

#include <cstdint>

constexpr const char* PROBE_LIBRARY = "probe_provider.dll";
constexpr const char* PROBE_SERVICES = "probe services";
constexpr const char* PROBE_LEFTOVERS = "probe leftovers"; // still registered at unload

// The rows of PROBE_SERVICES, in order: one attribute, then the functions.
constexpr int32_t PROBE_ROWS = 4;
constexpr const char* PROBE_ATTRIBUTE = "Answer";
constexpr uintptr_t PROBE_ATTRIBUTE_TOKEN = 42;
constexpr uintptr_t PROBE_ATTRIBUTE_SUBTYPE = 3;
constexpr const char* PROBE_DOUBLE_PLUS_ONE = "probe_double_plus_one";
constexpr const char* PROBE_MUTEX_HELD = "probe_mutex_held";
constexpr const char* PROBE_SUM = "probe_sum";

// Gives the host mutex back and takes it again, as a provider does while it
// waits for a voice, without calling anything between.
constexpr const char* PROBE_WAIT = "probe_wait";

// A provider's Y3D_activate, under the provider's interface name, that calls
// ZOR_set_error while it has given the host mutex back: the host must say so.
constexpr const char* PROBE_ERROR_TEXT = "probe: set without the mutex";
