// A provider library for the host's own tests. It registers its tables from
// storage that it scribbles over right after the call, so that only a broker
// that copied them still knows the rows, and at unload it leaves one
// interface registered, which the host must drop and report.

#include <cstring>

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
    }
    return 1;
}
