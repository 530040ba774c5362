/*
 * Keeps a voice's distance range in its record, which the getter answers from, and forwards it to
 * DirectSound once the voice has a 3D buffer.
 */
#include "space/distances.h"

#include "host/ds_lock.h"
#include "space/deferred.h"
#include "voices/slots.h"

void HOST_CALL Y3D_set_3D_sample_distances(SAMPLE3D* sample, float max_distance,
                                           float min_distance) {
    if (voice_is_free(sample)) {
        return;
    }
    // Kept as passed, even with the minimum above the maximum.
    sample->max_distance = max_distance;
    sample->min_distance = min_distance;
    IDirectSound3DBuffer* buffer_3d = relaxed_load(sample->buffer_3d);
    // Without a 3D buffer the values stay in the record only.
    if (buffer_3d == nullptr) {
        return;
    }
    ds_lock();
    // Both limits are sent with the batch's apply flag, then committed together before the lock is
    // given up.
    const DEFERRED_BATCH batch = begin_deferred();
    buffer_3d->vtbl->SetMaxDistance(buffer_3d, max_distance, batch.apply);
    buffer_3d->vtbl->SetMinDistance(buffer_3d, min_distance, batch.apply);
    commit_deferred(batch);
    ds_unlock();
}

void HOST_CALL Y3D_3D_sample_distances(SAMPLE3D* sample, float* max_distance, float* min_distance) {
    if (voice_is_free(sample)) {
        return;
    }
    // Either pointer may be null to skip that value.
    if (max_distance != nullptr) {
        *max_distance = sample->max_distance;
    }
    if (min_distance != nullptr) {
        *min_distance = sample->min_distance;
    }
}
