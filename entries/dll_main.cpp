#include "entries/dll_main.h"

#include "engine/provider.h"
#include "entries/tables.h"
#include "host/host_library.h"

extern "C" int32_t HOST_CALL DllMain(void* /*instance*/, uint32_t reason, void* /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        provider_state.provider_handle = NEX_provider_library_handle();
        register_interfaces();
    } else if (reason == DLL_PROCESS_DETACH) {
        // Only the registrations are undone: an active provider stays active,
        // as the host owns the order of teardown.
        NEX_unregister_interface(provider_state.provider_handle, nullptr, 0, nullptr);
    }
    return 1;
}
