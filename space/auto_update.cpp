#include "space/auto_update.h"

#include "provider/state.h"
#include "space/listener.h"
#include "space/vectors.h"
#include "voices/relaxed.h"
#include "voices/slots.h"

namespace {

// Below this speed, in units per millisecond, an object counts as standing.
constexpr float STANDING_SPEED = 0.0001f;

// The service's elapsed time is the timer's nominal period, not a measurement.
constexpr float SERVICE_PERIOD_MS = 100.0f;

// False for a NaN component, which therefore counts as standing.
bool moves(float component) {
    return component >= STANDING_SPEED || component <= -STANDING_SPEED;
}

float advanced(float position, float velocity, float elapsed_ms) {
    // One rounding, when the sum is stored as a float.
    return static_cast<float>(static_cast<double>(position) +
                              static_cast<double>(velocity) * static_cast<double>(elapsed_ms));
}

} // namespace

void HOST_CALL Y3D_3D_update_position(OBJECT3D* object, float elapsed_ms) {
    if (object == nullptr) {
        return;
    }
    // An unknown kind leaves these at zero, and so changes nothing.
    float dx = 0.0f;
    float dy = 0.0f;
    float dz = 0.0f;
    Y3D_3D_velocity(object, &dx, &dy, &dz);
    if (!moves(dx) && !moves(dy) && !moves(dz)) {
        return;
    }
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    Y3D_3D_position(object, &x, &y, &z);
    Y3D_set_3D_position(object, advanced(x, dx, elapsed_ms), advanced(y, dy, elapsed_ms),
                        advanced(z, dz, elapsed_ms));
}

void HOST_CALL Y3D_3D_auto_update_position(OBJECT3D* object, int32_t enable) {
    if (object == nullptr) {
        return;
    }
    switch (relaxed_load(object->kind)) {
    case OBJECT_KIND_SAMPLE:
        if (slot_index(as_sample(object)) >= 0) {
            relaxed_store(as_sample(object)->auto_update, enable);
        }
        return;
    case OBJECT_KIND_LISTENER:
        relaxed_store(listener_state.auto_update, enable);
        return;
    default:
        return;
    }
}

void HOST_CALL position_service(uint32_t) {
    for (int32_t i = 0; i < relaxed_load(provider_state.max_samples); ++i) {
        SAMPLE3D* sample = &slot_table[i];
        if (relaxed_load(sample->auto_update) == 0) {
            continue;
        }
        // The whole word: a voice whose end was reported, or that is done or
        // free, stays where it is.
        const uint32_t status = relaxed_load(sample->status);
        if (status == STATUS_PLAYING || status == STATUS_STOPPED) {
            Y3D_3D_update_position(as_object(sample), SERVICE_PERIOD_MS);
        }
    }
    // Any record of the listener's kind designates the one listener.
    if (relaxed_load(listener_state.auto_update) != 0) {
        OBJECT3D listener = {OBJECT_KIND_LISTENER};
        Y3D_3D_update_position(&listener, SERVICE_PERIOD_MS);
    }
}
