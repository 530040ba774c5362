/*
 * Keeps a voice's distances in its record and sends them to DirectSound from there, so the stores
 * must come before the apply.
 */
#include "engine/distances.h"

#include "engine/float_guard.h"
#include "engine/provider.h"
#include "host/ds_calls.h"

void set_distances(const VOICE& voice, float max_distance, float min_distance) {
    voice.sample.max_distance.store(max_distance);
    voice.sample.min_distance.store(min_distance);
    apply_distances(voice);
}

void apply_distances(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    IDirectSound3DBuffer* buffer_3d = sample.buffer_3d.load();
    // Without a 3D buffer the values stay in the record only, and a later successful binding
    // replaces them with the defaults.
    if (buffer_3d == nullptr) {
        return;
    }
    // DirectSound computes on them in this thread: as in the default state.
    const float_guard default_state;
    // Loaded inside the guard's scope, so no arithmetic on them can start before it.
    ds_set_distances(buffer_3d, voice.slot, provider_state.listener_3d.load(),
                     sample.max_distance.load(), sample.min_distance.load());
}
