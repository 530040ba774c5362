/*
 * Sets and reads back a voice's distance range; a handle without an allocated voice changes
 * nothing and leaves the getter's outputs unwritten.
 */
#include "entries/distances.h"

#include "engine/distances.h"
#include "engine/voice.h"

void HOST_CALL Y3D_set_3D_sample_distances(SAMPLE3D* handle, float max_distance,
                                           float min_distance) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    set_distances(*voice, max_distance, min_distance);
}

void HOST_CALL Y3D_3D_sample_distances(SAMPLE3D* handle, float* max_distance, float* min_distance) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    // Each output is tested by itself, so a host may ask for one distance and pass null for the
    // other.
    if (max_distance != nullptr) {
        *max_distance = voice->sample.max_distance.load();
    }
    if (min_distance != nullptr) {
        *min_distance = voice->sample.min_distance.load();
    }
}
