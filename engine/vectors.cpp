#include "engine/vectors.h"

#include "engine/float_guard.h"
#include "engine/provider.h"
#include "host/ds_calls.h"
#include "host/trace.h"

namespace {

// Velocities are kept per millisecond; DirectSound wants them per second.
constexpr float MS_PER_SECOND = 1000.0f;

// The position service reads and writes these from the timer thread, one
// component at a time.
void store(VECTOR3& vector, float x, float y, float z) {
    vector.x.store(x);
    vector.y.store(y);
    vector.z.store(z);
}

// Makes one call on whichever interface hears the place, a voice's 3D buffer
// or the listener; the layer's setters take either alike, and who the place
// is for.
template <typename Call> void tell_directsound(const PLACE& place, Call call) {
    if (IDirectSound3DBuffer* buffer_3d = place.voice_3d) {
        call(buffer_3d, place.subject);
    } else if (IDirectSound3DListener* listener = place.listener) {
        call(listener, place.subject);
    }
}

} // namespace

PLACE place_of(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    return {&sample.position, &sample.face, &sample.up, &sample.velocity, &sample.auto_update,
            // What binding published, seen whole from the timer thread, and
            // in one order with release_buffers' taking it (voice_in_motion.h).
            sample.buffer_3d.load(std::memory_order_seq_cst), nullptr, voice.slot};
}

PLACE listener_place() {
    // The listener interface exists only while the provider is active;
    // outside that the listener's setters keep their values and call nothing.
    return {&listener_state.position,
            &listener_state.face,
            &listener_state.up,
            &listener_state.velocity,
            &listener_state.auto_update,
            nullptr,
            provider_state.listener_3d.load(),
            TRACE_LISTENER};
}

bool place_of(OBJECT3D* object, PLACE* place) {
    if (object == nullptr) {
        return false;
    }
    switch (object->kind.load()) {
    case OBJECT_KIND_SAMPLE:
        if (const std::optional<VOICE> voice = voice_of(as_sample(object))) {
            *place = place_of(*voice);
            return true;
        }
        return false;
    case OBJECT_KIND_LISTENER:
        *place = listener_place();
        return true;
    default:
        return false;
    }
}

// DirectSound computes on what each setter hands it in the caller's thread,
// so every call goes out inside a float_guard: as for a caller in the default
// state, and trapping on no value (a denormal position traps inside it where
// a game unmasks denormal operands).

void set_position(const PLACE& place, float x, float y, float z) {
    store(*place.position, x, y, z);
    const float_guard default_state;
    tell_directsound(
        place, [&](auto* object, int32_t subject) { ds_set_position(object, subject, x, y, z); });
}

void set_velocity(const PLACE& place, float dx, float dy, float dz) {
    float per_second_x = dx;
    float per_second_y = dy;
    float per_second_z = dz;
    // A host's velocity may overflow in units per second; DirectSound is
    // then left as it was.
    const float_guard default_state;
    after_float_guard(per_second_x, per_second_y, per_second_z);
    per_second_x *= MS_PER_SECOND;
    per_second_y *= MS_PER_SECOND;
    per_second_z *= MS_PER_SECOND;
    after_float_guard(per_second_x, per_second_y, per_second_z);
    store(*place.velocity, dx, dy, dz);
    tell_directsound(place, [&](auto* object, int32_t subject) {
        ds_set_velocity(object, subject, per_second_x, per_second_y, per_second_z);
    });
}

void set_orientation(const PLACE& place, float face_x, float face_y, float face_z, float up_x,
                     float up_y, float up_z) {
    store(*place.face, face_x, face_y, face_z);
    store(*place.up, up_x, up_y, up_z);
    const float_guard default_state;
    if (IDirectSound3DBuffer* buffer_3d = place.voice_3d) {
        // A voice's face is the axis of its sound cone; its up is only kept.
        ds_set_cone_orientation(buffer_3d, place.subject, face_x, face_y, face_z);
    } else if (IDirectSound3DListener* listener = place.listener) {
        ds_set_orientation(listener, place.subject, face_x, face_y, face_z, up_x, up_y, up_z);
    }
}

// The handle forms are the vector entries' whole path: the lookup and the
// store are taken into each, so that the call it makes is DirectSound's.
[[gnu::flatten]] void set_position(OBJECT3D* object, float x, float y, float z) {
    PLACE place;
    if (place_of(object, &place)) {
        set_position(place, x, y, z);
    }
}

[[gnu::flatten]] void set_velocity(OBJECT3D* object, float dx, float dy, float dz) {
    PLACE place;
    if (place_of(object, &place)) {
        set_velocity(place, dx, dy, dz);
    }
}

[[gnu::flatten]] void set_orientation(OBJECT3D* object, float face_x, float face_y, float face_z,
                                      float up_x, float up_y, float up_z) {
    PLACE place;
    if (place_of(object, &place)) {
        set_orientation(place, face_x, face_y, face_z, up_x, up_y, up_z);
    }
}

void load_vector(const VECTOR3& vector, float* x, float* y, float* z) {
    if (x != nullptr) {
        *x = vector.x.load();
    }
    if (y != nullptr) {
        *y = vector.y.load();
    }
    if (z != nullptr) {
        *z = vector.z.load();
    }
}
