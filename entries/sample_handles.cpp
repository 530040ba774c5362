#include "entries/sample_handles.h"

#include "engine/slots.h"

SAMPLE3D* HOST_CALL Y3D_allocate_3D_sample_handle(void) {
    for (SAMPLE3D* sample : active_slots()) {
        if (sample->status.load() == STATUS_FREE) {
            init_sample(sample);
            sample->eos_callback.store(nullptr);
            note_slot_handed_out(sample);
            return sample;
        }
    }
    return nullptr;
}

void HOST_CALL Y3D_release_3D_sample_handle(SAMPLE3D* sample) {
    if (voice_is_free(sample)) {
        return;
    }
    if (!halt_sample(sample)) {
        return;
    }
    // The buffers stay with the slot, stopped and silent, until data is bound
    // again or the provider is deactivated.
    sample->status.store(STATUS_FREE);
}
