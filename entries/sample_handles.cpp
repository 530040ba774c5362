#include "entries/sample_handles.h"

#include "engine/slots.h"
#include "engine/voice.h"

SAMPLE3D* HOST_CALL Y3D_allocate_3D_sample_handle(void) {
    for (const VOICE& voice : active_slots()) {
        if (voice_is_free(voice)) {
            init_sample(voice);
            voice.sample.eos_callback.store(nullptr);
            return &voice.sample;
        }
    }
    return nullptr;
}

void HOST_CALL Y3D_release_3D_sample_handle(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    if (!halt_sample(*voice)) {
        return;
    }
    // The buffers stay with the slot, stopped and silent, until data is bound
    // again or the provider is deactivated.
    voice->sample.status.store(STATUS_FREE);
}
