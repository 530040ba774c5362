#pragma once

#include "host/host_library.h"

// Brackets a DirectSound call or a short run of calls for one scope: the
// host's global lock is taken while host preference 18 asks for it, and the
// preference is read again at the end, as the host may change it meanwhile.
// Where a call must follow the bracket, a nested scope ends it. Inline, as
// every DirectSound call is made inside one.
class [[nodiscard]] ds_guard {
  public:
    ds_guard() {
        ds_lock();
    }
    ~ds_guard() {
        ds_unlock();
    }

    ds_guard(const ds_guard&) = delete;
    ds_guard& operator=(const ds_guard&) = delete;

  private:
    // Defined here, so that a call and its bracket are one run of code.
    static void ds_lock() {
        if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
            ZOR_lock();
        }
    }
    static void ds_unlock() {
        // Read again: the preference is the host's, and may have changed.
        if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
            ZOR_unlock();
        }
    }
};
