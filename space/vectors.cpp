#include "space/vectors.h"

#include "host/directsound.h"
#include "host/ds_lock.h"
#include "provider/state.h"
#include "space/listener.h"
#include "voices/relaxed.h"
#include "voices/slots.h"

namespace {

// Velocities are kept per millisecond; DirectSound wants them per second.
constexpr float MS_PER_SECOND = 1000.0f;

enum class Target { none, voice, listener };

// Every vector entry begins here: a null handle or an unknown kind is
// ignored, so a generic object (which opens as null) does nothing. A record
// of the voice kind that is not one of the slots is no voice either.
Target target_of(const OBJECT3D* object) {
    if (object == nullptr) {
        return Target::none;
    }
    switch (relaxed_load(object->kind)) {
    case OBJECT_KIND_SAMPLE:
        return slot_index(reinterpret_cast<const SAMPLE3D*>(object)) < 0 ? Target::none
                                                                         : Target::voice;
    case OBJECT_KIND_LISTENER:
        return Target::listener;
    default:
        return Target::none;
    }
}

// The position service reads and writes these from the timer thread, one
// component at a time.
void store(VECTOR3& vector, float x, float y, float z) {
    relaxed_store(vector.x, x);
    relaxed_store(vector.y, y);
    relaxed_store(vector.z, z);
}

void load(const VECTOR3& vector, float* x, float* y, float* z) {
    if (x != nullptr) {
        *x = relaxed_load(vector.x);
    }
    if (y != nullptr) {
        *y = relaxed_load(vector.y);
    }
    if (z != nullptr) {
        *z = relaxed_load(vector.z);
    }
}

// The listener interface exists only while the provider is active; outside
// that the listener setters keep their values and call nothing.
IDirectSound3DListener* active_listener() {
    return relaxed_load(provider_state.listener_3d);
}

void read(const OBJECT3D* object, const VECTOR3 SAMPLE3D::*voice_field,
          const VECTOR3 LISTENER_STATE::*listener_field, float* x, float* y, float* z) {
    switch (target_of(object)) {
    case Target::voice:
        load(reinterpret_cast<const SAMPLE3D*>(object)->*voice_field, x, y, z);
        return;
    case Target::listener:
        load(listener_state.*listener_field, x, y, z);
        return;
    case Target::none:
        return;
    }
}

} // namespace

void HOST_CALL Y3D_set_3D_position(OBJECT3D* object, float x, float y, float z) {
    switch (target_of(object)) {
    case Target::voice: {
        SAMPLE3D* sample = as_sample(object);
        store(sample->position, x, y, z);
        if (IDirectSound3DBuffer* buffer_3d = relaxed_load(sample->buffer_3d)) {
            ds_lock();
            buffer_3d->vtbl->SetPosition(buffer_3d, x, y, z, DS3D_IMMEDIATE);
            ds_unlock();
        }
        return;
    }
    case Target::listener:
        store(listener_state.position, x, y, z);
        if (IDirectSound3DListener* listener = active_listener()) {
            ds_lock();
            listener->vtbl->SetPosition(listener, x, y, z, DS3D_IMMEDIATE);
            ds_unlock();
        }
        return;
    case Target::none:
        return;
    }
}

void HOST_CALL Y3D_set_3D_velocity_vector(OBJECT3D* object, float dx, float dy, float dz) {
    const Target target = target_of(object);
    if (target == Target::none) {
        return;
    }
    const float per_second_x = dx * MS_PER_SECOND;
    const float per_second_y = dy * MS_PER_SECOND;
    const float per_second_z = dz * MS_PER_SECOND;
    if (target == Target::voice) {
        SAMPLE3D* sample = as_sample(object);
        store(sample->velocity, dx, dy, dz);
        if (IDirectSound3DBuffer* buffer_3d = relaxed_load(sample->buffer_3d)) {
            ds_lock();
            buffer_3d->vtbl->SetVelocity(buffer_3d, per_second_x, per_second_y, per_second_z,
                                         DS3D_IMMEDIATE);
            ds_unlock();
        }
        return;
    }
    store(listener_state.velocity, dx, dy, dz);
    if (IDirectSound3DListener* listener = active_listener()) {
        ds_lock();
        listener->vtbl->SetVelocity(listener, per_second_x, per_second_y, per_second_z,
                                    DS3D_IMMEDIATE);
        ds_unlock();
    }
}

void HOST_CALL Y3D_set_3D_velocity(OBJECT3D* object, float dx, float dy, float dz,
                                   float magnitude) {
    // The direction is not normalised: the host's speed is magnitude times
    // its length. The vector entry does the dispatch.
    const float x = dx * magnitude;
    const float y = dy * magnitude;
    const float z = dz * magnitude;
    Y3D_set_3D_velocity_vector(object, x, y, z);
}

void HOST_CALL Y3D_set_3D_orientation(OBJECT3D* object, float face_x, float face_y, float face_z,
                                      float up_x, float up_y, float up_z) {
    switch (target_of(object)) {
    case Target::voice: {
        SAMPLE3D* sample = as_sample(object);
        store(sample->face, face_x, face_y, face_z);
        store(sample->up, up_x, up_y, up_z);
        // A voice's face is the axis of its sound cone; its up is only kept.
        if (IDirectSound3DBuffer* buffer_3d = relaxed_load(sample->buffer_3d)) {
            ds_lock();
            buffer_3d->vtbl->SetConeOrientation(buffer_3d, face_x, face_y, face_z, DS3D_IMMEDIATE);
            ds_unlock();
        }
        return;
    }
    case Target::listener:
        store(listener_state.face, face_x, face_y, face_z);
        store(listener_state.up, up_x, up_y, up_z);
        if (IDirectSound3DListener* listener = active_listener()) {
            ds_lock();
            listener->vtbl->SetOrientation(listener, face_x, face_y, face_z, up_x, up_y, up_z,
                                           DS3D_IMMEDIATE);
            ds_unlock();
        }
        return;
    case Target::none:
        return;
    }
}

void HOST_CALL Y3D_3D_position(OBJECT3D* object, float* x, float* y, float* z) {
    read(object, &SAMPLE3D::position, &LISTENER_STATE::position, x, y, z);
}

void HOST_CALL Y3D_3D_velocity(OBJECT3D* object, float* dx, float* dy, float* dz) {
    read(object, &SAMPLE3D::velocity, &LISTENER_STATE::velocity, dx, dy, dz);
}

void HOST_CALL Y3D_3D_orientation(OBJECT3D* object, float* face_x, float* face_y, float* face_z,
                                  float* up_x, float* up_y, float* up_z) {
    read(object, &SAMPLE3D::face, &LISTENER_STATE::face, face_x, face_y, face_z);
    read(object, &SAMPLE3D::up, &LISTENER_STATE::up, up_x, up_y, up_z);
}
