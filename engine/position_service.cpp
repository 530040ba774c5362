#include "engine/position_service.h"

#include "engine/float_guard.h"
#include "engine/provider.h"
#include "engine/service_points.h"
#include "engine/slots_to_move.h"
#include "engine/timing.h"
#include "engine/voice.h"
#include "engine/voice_in_motion.h"

namespace {

// Below this speed, in units per millisecond, an object counts as standing.
constexpr float STANDING_SPEED = 0.0001f;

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

bool moved_position(const PLACE& place, float elapsed_ms, float* x, float* y, float* z) {
    // The host's vectors and time, whatever they hold.
    const float_guard masked;
    after_float_guard(elapsed_ms);
    float dx = 0.0f;
    float dy = 0.0f;
    float dz = 0.0f;
    load_vector(*place.velocity, &dx, &dy, &dz);
    if (!moves(dx) && !moves(dy) && !moves(dz)) {
        return false;
    }
    load_vector(*place.position, x, y, z);
    *x = advanced(*x, dx, elapsed_ms);
    *y = advanced(*y, dy, elapsed_ms);
    *z = advanced(*z, dz, elapsed_ms);
    after_float_guard(*x, *y, *z);
    return true;
}

void advance(const PLACE& place, float elapsed_ms) {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    if (moved_position(place, elapsed_ms, &x, &y, &z)) {
        set_position(place, x, y, z);
    }
}

void HOST_CALL position_service(uint32_t) {
    // Only the slots whose bit is set can have auto_update on.
    for (int slot = next_slot_to_move(0);
         slot < MAX_SLOTS && slot < provider_state.max_samples.load();
         slot = next_slot_to_move(slot + 1)) {
        const VOICE voice = voice_at(slot);
        if (voice.sample.auto_update.load() == 0) {
            continue;
        }
        // The whole word: a voice whose end was reported, or that is done or
        // free, stays where it is.
        const uint32_t status = voice.sample.status.load();
        if (status == STATUS_PLAYING || status == STATUS_STOPPED) {
            // Marked before its buffer is read: a release of the buffer waits
            // for the mark to go, so the call reaches the buffer read or none.
            const voice_in_motion moving(voice);
            const PLACE place = place_of(voice);
            float x = 0.0f;
            float y = 0.0f;
            float z = 0.0f;
            if (moved_position(place, POSITION_PERIOD_MS, &x, &y, &z)) {
                at_service_point(SERVICE_POINT::position_before_call, slot);
                set_position(place, x, y, z);
            }
        }
    }
    if (listener_state.auto_update.load() != 0) {
        advance(listener_place(), POSITION_PERIOD_MS);
    }
}
