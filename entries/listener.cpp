#include "entries/listener.h"

namespace {
// The one listener handle. Entries look only at its kind, so nothing ever
// writes it after load.
OBJECT3D listener_object = {OBJECT_KIND_LISTENER};
} // namespace

OBJECT3D* HOST_CALL Y3D_3D_open_listener(void) {
    return &listener_object;
}

void HOST_CALL Y3D_3D_close_listener(OBJECT3D*) {}

// Other 3D objects are not supported: the null handle they get is ignored by
// every 3D entry, so a host that uses one sees neither effect nor failure.
OBJECT3D* HOST_CALL Y3D_3D_open_object(void) {
    return nullptr;
}
