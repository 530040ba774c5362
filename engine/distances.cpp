#include "engine/distances.h"

#include "engine/provider.h"
#include "host/ds_calls.h"

void apply_distances(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    IDirectSound3DBuffer* buffer_3d = sample.buffer_3d.load();
    if (buffer_3d == nullptr) {
        return;
    }
    ds_set_distances(buffer_3d, provider_state.listener_3d.load(), sample.max_distance.load(),
                     sample.min_distance.load());
}
