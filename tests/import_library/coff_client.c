/* A program as MSVC builds one, without its C runtime: compiled for the
 * i686-pc-windows-msvc target, linked by lld-link against the package's
 * COFF import library vyr32.lib alone (and kernel32's). Its references are
 * MSVC's decorated names (__imp__vyr32_load_provider, __imp__ZOR_lock_mutex@0);
 * each must reach vyr32.dll's bare export. It loads the provider, asks its
 * "Version" under the host mutex and exits 0 when that is the header's
 * release, 1 otherwise; a missing import stops it before it runs.
 *
 *     coff_client                    (beside sorvane.dll and vyr32.dll)
 */
#include "sorvane/provider.h"
#include "vyr32/application.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

typedef uintptr_t(SORVANE_CALL* QueryAttribute)(int32_t);

void __stdcall coff_client_start(void) {
    VYR32_ROW row;
    QueryAttribute query;
    uintptr_t version = 0;
    uint32_t provider = vyr32_load_provider(SORVANE_DLL_NAME);
    if (provider != 0 &&
        vyr32_find_entry(provider, SORVANE_AUDIO_SERVICES, "PROVIDER_query_attribute", &row) == 1 &&
        row.kind == VYR32_ROW_FUNCTION) {
        query = (QueryAttribute)row.token;
        ZOR_lock_mutex();
        version = query(SORVANE_ATTRIBUTE_VERSION);
        ZOR_unlock_mutex();
        vyr32_unload_provider(provider);
    }
    ExitProcess(version == ((SORVANE_VERSION_MAJOR << 8) | SORVANE_VERSION_MINOR) ? 0u : 1u);
}
