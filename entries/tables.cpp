/*
 * Publishes the provider's entries to the host as two tables of name and address, one for the
 * audio services and one for the sample services. The rows are expanded from shared macro lists,
 * with the attributes first in the audio table. Registration passes
 * provider_state.provider_handle, so that must be set before register_interfaces runs.
 */
#include "entries/tables.h"

#include "engine/provider.h"
#include "entries/activation.h"
#include "entries/attributes.h"
#include "entries/auto_update.h"
#include "entries/cone.h"
#include "entries/distances.h"
#include "entries/end_callback.h"
#include "entries/listener.h"
#include "entries/playback.h"
#include "entries/sample_data.h"
#include "entries/sample_handles.h"
#include "entries/speaker.h"
#include "entries/startup.h"
#include "entries/vectors.h"
#include "entries/volume.h"
#include "host/host_library.h"

namespace {

// F is deduced from the function passed, so one template serves entries of every signature.
template <typename F> INTERFACE_ENTRY function(const char* name, F* fn) {
    return {ENTRY_FUNCTION, reinterpret_cast<uintptr_t>(name), reinterpret_cast<uintptr_t>(fn), 0};
}

INTERFACE_ENTRY attribute(const char* name, int32_t token, uintptr_t subtype) {
    return {ENTRY_ATTRIBUTE, reinterpret_cast<uintptr_t>(name),
            static_cast<uintptr_t>(static_cast<intptr_t>(token)), subtype};
}

} // namespace

// Each entry's row: its name, and the provider's function of that name.
#define ATTRIBUTE_ROW(name, token, subtype) attribute(name, token, subtype),
// Name text and address come from the same token, so they cannot drift apart; the other parameters
// go unused.
#define FUNCTION_ROW(X, member, interface_name, name, result, parameters) function(#name, name),

void register_interfaces() {
    // The broker copies the rows during the call, so the tables can live on
    // the stack; the names are static texts.
    const INTERFACE_ENTRY audio[] = {PROVIDER_ATTRIBUTES(ATTRIBUTE_ROW)
                                         SORVANE_AUDIO_ENTRY_ROWS(FUNCTION_ROW, )};
    const INTERFACE_ENTRY sample[] = {SORVANE_SAMPLE_ENTRY_ROWS(FUNCTION_ROW, )};
    // The counts and the rows are expanded from separate macros; a mismatch stops the build
    // instead of registering a wrong number of rows.
    static_assert(sizeof audio / sizeof audio[0] == AUDIO_SERVICES_ROWS, "audio services rows");
    static_assert(sizeof sample / sizeof sample[0] == SAMPLE_SERVICES_ROWS, "sample services rows");
    NEX_register_interface(provider_state.provider_handle, AUDIO_SERVICES_NAME, AUDIO_SERVICES_ROWS,
                           audio);
    NEX_register_interface(provider_state.provider_handle, SAMPLE_SERVICES_NAME,
                           SAMPLE_SERVICES_ROWS, sample);
}
