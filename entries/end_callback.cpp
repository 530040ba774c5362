#include "entries/end_callback.h"

#include "engine/voice.h"

EOS_CALLBACK HOST_CALL Y3D_set_3D_EOS(uint32_t client, SAMPLE3D* handle, EOS_CALLBACK callback) {
    const std::optional<VOICE> voice = voice_of(handle);
    if (!voice) {
        return nullptr;
    }
    // No status test: a callback may be stored on a free voice too.
    SAMPLE3D& sample = voice->sample;
    const EOS_CALLBACK previous = sample.eos_callback.load();
    sample.eos_callback.store(callback);
    sample.eos_client.store(client);
    return previous;
}
