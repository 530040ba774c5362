/*
 * Delivers a refusal's text to the host or to the provider's own buffer, then traces it with the
 * entry's name.
 */
#include "engine/refusal.h"

#include "engine/provider.h"
#include "host/host_library.h"
#include "host/trace.h"

namespace {

// Copies a short constant text; the callers' texts always fit error_text.
void set_error_text(const char* text) {
    int i = 0;
    // At most 15 characters are copied, so the terminator always fits in the 16 bytes.
    for (; text[i] != '\0' && i < static_cast<int>(sizeof provider_state.error_text) - 1; ++i) {
        provider_state.error_text[i] = text[i];
    }
    provider_state.error_text[i] = '\0';
}

} // namespace

void refuse_to_host(const char* entry, const char* text) {
    ZOR_set_error(text);
    trace_refused(entry, text);
}

void refuse_in_own_text(const char* entry, const char* text) {
    set_error_text(text);
    trace_refused(entry, text);
}
