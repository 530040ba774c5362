// A provider library for the host's own tests. It registers its tables from
// storage that it scribbles over right after the call, so that only a broker
// that copied them still knows the rows, and at unload it leaves one
// interface registered, which the host must drop and report. Under the
// provider's own interface name it has a Y3D_activate that breaks the mutex
// rule, for the host to see.

#include <cstring>

#include "host/host_library.h"
#include "sorvane/provider.h"
#include "tests/e2e/probe_provider.h"
#include "vyr32/vyr32.h"

namespace {

uint32_t provider_handle;

int32_t HOST_CALL probe_double_plus_one(int32_t value) {
    return value * 2 + 1;
}

int32_t HOST_CALL probe_mutex_held(void) {
    return vyr32_holds_mutex();
}

// Floats and a pointer in one __stdcall entry, as the 3D entries take them.
void HOST_CALL probe_sum(float a, float b, float c, float* out) {
    *out = a + b + c;
}

// Answers whether it holds the mutex at the end, which also keeps the take
// from being a tail call, made from the caller's code.
int32_t HOST_CALL probe_wait(void) {
    ZOR_unlock_mutex();
    ZOR_lock_mutex();
    return vyr32_holds_mutex();
}

int32_t HOST_CALL probe_activate(int32_t /*enable*/) {
    ZOR_unlock_mutex();
    ZOR_set_error(PROBE_ERROR_TEXT);
    ZOR_lock_mutex();
    return 0;
}

void register_tables() {
    char names[3][32];
    std::strcpy(names[0], PROBE_DOUBLE_PLUS_ONE);
    std::strcpy(names[1], PROBE_MUTEX_HELD);
    std::strcpy(names[2], PROBE_SUM);
    INTERFACE_ENTRY rows[PROBE_ROWS] = {
        {ENTRY_ATTRIBUTE, reinterpret_cast<uintptr_t>(PROBE_ATTRIBUTE), PROBE_ATTRIBUTE_TOKEN,
         PROBE_ATTRIBUTE_SUBTYPE},
        {ENTRY_FUNCTION, reinterpret_cast<uintptr_t>(names[0]),
         reinterpret_cast<uintptr_t>(probe_double_plus_one), 0},
        {ENTRY_FUNCTION, reinterpret_cast<uintptr_t>(names[1]),
         reinterpret_cast<uintptr_t>(probe_mutex_held), 0},
        {ENTRY_FUNCTION, reinterpret_cast<uintptr_t>(names[2]),
         reinterpret_cast<uintptr_t>(probe_sum), 0},
    };
    char interface_name[32];
    std::strcpy(interface_name, PROBE_SERVICES);
    NEX_register_interface(provider_handle, interface_name, PROBE_ROWS, rows);
    std::memset(names, 0, sizeof names);
    std::memset(interface_name, 0, sizeof interface_name);
    std::memset(rows, 0, sizeof rows);

    const INTERFACE_ENTRY gated[2] = {{ENTRY_FUNCTION, reinterpret_cast<uintptr_t>("Y3D_activate"),
                                       reinterpret_cast<uintptr_t>(probe_activate), 0},
                                      {ENTRY_FUNCTION, reinterpret_cast<uintptr_t>(PROBE_WAIT),
                                       reinterpret_cast<uintptr_t>(probe_wait), 0}};
    NEX_register_interface(provider_handle, SORVANE_AUDIO_SERVICES, 2, gated);

    INTERFACE_ENTRY leftover = {ENTRY_ATTRIBUTE, reinterpret_cast<uintptr_t>("Left"), 7, 2};
    NEX_register_interface(provider_handle, PROBE_LEFTOVERS, 1, &leftover);
}

} // namespace

extern "C" int HOST_CALL DllMain(void* /*instance*/, unsigned long reason, void* /*reserved*/) {
    if (reason == 1) {
        provider_handle = NEX_provider_library_handle();
        register_tables();
    } else if (reason == 0) {
        NEX_unregister_interface(provider_handle, PROBE_SERVICES, 0, nullptr);
        NEX_unregister_interface(provider_handle, SORVANE_AUDIO_SERVICES, 0, nullptr);
    }
    return 1;
}
