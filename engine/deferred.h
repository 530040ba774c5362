#pragma once

#include "engine/provider.h"
#include "host/directsound.h"

// Distances and the cone reach a voice's 3D buffer as deferred settings that
// the listener commits together. Without a listener (the provider is not
// active) there is nothing to commit through, so the same values go out
// immediately instead and still take effect.
struct DEFERRED_BATCH {
    IDirectSound3DListener* listener;
    DWORD apply;
};

inline DEFERRED_BATCH begin_deferred() {
    IDirectSound3DListener* listener = provider_state.listener_3d.load();
    return {listener, listener != nullptr ? DS3D_DEFERRED : DS3D_IMMEDIATE};
}

// Call inside the same ds_guard as the deferred calls.
inline void commit_deferred(const DEFERRED_BATCH& batch) {
    if (batch.listener != nullptr) {
        batch.listener->vtbl->CommitDeferredSettings(batch.listener);
    }
}
