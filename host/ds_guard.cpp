#include "host/ds_guard.h"

#include "host/host_library.h"

void ds_guard::ds_lock() {
    if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_lock();
    }
}

void ds_guard::ds_unlock() {
    // Read again: the preference is the host's, and may have changed.
    if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_unlock();
    }
}
