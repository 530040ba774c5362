#include "entries/end_callback.h"

#include "engine/slots.h"

EOS_CALLBACK HOST_CALL Y3D_set_3D_EOS(uint32_t client, SAMPLE3D* sample, EOS_CALLBACK callback) {
    if (slot_index(sample) < 0) {
        return nullptr;
    }
    // No status test: a callback may be stored on a free voice too.
    const EOS_CALLBACK previous = sample->eos_callback.load();
    sample->eos_callback.store(callback);
    sample->eos_client.store(client);
    return previous;
}
