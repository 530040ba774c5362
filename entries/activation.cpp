/*
 * Any nonzero flag activates, not just 1.
 */
#include "entries/activation.h"

#include "engine/lifecycle.h"

int32_t HOST_CALL Y3D_activate(int32_t enable) {
    return change_activation(enable != 0);
}
