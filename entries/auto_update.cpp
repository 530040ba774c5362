/*
 * Moves a 3D object once on request, or switches its automatic movement; both entries resolve the
 * handle to a place first and do nothing if that fails.
 */
#include "entries/auto_update.h"

#include "engine/position_service.h"
#include "engine/slots_to_move.h"
#include "engine/vectors.h"
#include "engine/voice.h"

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
        // -1 for the listener, which is no slot.
        const int32_t slot = slot_index(as_sample(object));
        // The flag above is stored for the listener too, but only a voice has a slot to note.
        if (slot >= 0) {
            note_auto_update(slot, enable);
        }
    }
}
