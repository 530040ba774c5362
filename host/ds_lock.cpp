#include "host/ds_lock.h"

#include "host/host_library.h"

namespace {

void ds_lock() {
    if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_lock();
    }
}

void ds_unlock() {
    // Read again: the preference is the host's, and may have changed.
    if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_unlock();
    }
}

} // namespace

ds_guard::ds_guard() : held_(true) {
    ds_lock();
}

ds_guard::~ds_guard() {
    if (held_) {
        ds_unlock();
    }
}

void ds_guard::release() {
    if (held_) {
        held_ = false;
        ds_unlock();
    }
}
