#include "engine/distances.h"

#include "engine/deferred.h"
#include "host/ds_lock.h"

void apply_distances(SAMPLE3D* sample) {
    IDirectSound3DBuffer* buffer_3d = sample->buffer_3d.load();
    if (buffer_3d == nullptr) {
        return;
    }
    const ds_guard lock;
    const DEFERRED_BATCH batch = begin_deferred();
    buffer_3d->vtbl->SetMaxDistance(buffer_3d, sample->max_distance.load(), batch.apply);
    buffer_3d->vtbl->SetMinDistance(buffer_3d, sample->min_distance.load(), batch.apply);
    commit_deferred(batch);
}
