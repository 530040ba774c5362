#include "entries/auto_update.h"

#include "engine/position_service.h"
#include "engine/vectors.h"

void HOST_CALL Y3D_3D_update_position(OBJECT3D* object, float elapsed_ms) {
    PLACE place{};
    if (place_of(object, &place)) {
        advance(place, elapsed_ms);
    }
}

void HOST_CALL Y3D_3D_auto_update_position(OBJECT3D* object, int32_t enable) {
    PLACE place{};
    if (place_of(object, &place)) {
        place.auto_update->store(enable);
    }
}
