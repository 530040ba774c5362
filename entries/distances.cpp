#include "entries/distances.h"

#include "engine/distances.h"
#include "engine/slots.h"

void HOST_CALL Y3D_set_3D_sample_distances(SAMPLE3D* sample, float max_distance,
                                           float min_distance) {
    if (voice_is_free(sample)) {
        return;
    }
    // Kept as passed, even with the minimum above the maximum.
    sample->max_distance.store(max_distance);
    sample->min_distance.store(min_distance);
    apply_distances(sample);
}

void HOST_CALL Y3D_3D_sample_distances(SAMPLE3D* sample, float* max_distance, float* min_distance) {
    if (voice_is_free(sample)) {
        return;
    }
    if (max_distance != nullptr) {
        *max_distance = sample->max_distance.load();
    }
    if (min_distance != nullptr) {
        *min_distance = sample->min_distance.load();
    }
}
