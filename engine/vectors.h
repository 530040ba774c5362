#pragma once

#include "engine/records.h"
#include "engine/voice.h"
#include "host/directsound.h"

// Where a 3D handle's vectors are kept, and where DirectSound hears them: a
// voice's in its record and its 3D buffer, the listener's in LISTENER_STATE
// and the provider's listener interface.
struct PLACE {
    VECTOR3* position;
    VECTOR3* face;
    VECTOR3* up;
    VECTOR3* velocity;
    shared<int32_t>* auto_update;
    IDirectSound3DBuffer* voice_3d;   // a voice's 3D buffer, or null
    IDirectSound3DListener* listener; // the listener's interface while active, or null
    int32_t subject;                  // who the trace names: the voice's slot, or the listener
};

// The place a handle designates: false for a null handle, an unknown kind,
// or a record of the voice kind that is not one of the slots (a generic
// object opens as null, so it does nothing).
bool place_of(OBJECT3D* object, PLACE* place);
// A voice's place, and the listener's, for a caller that knows which it has.
PLACE place_of(const VOICE& voice);
PLACE listener_place();

// Each stores the values and hands them to DirectSound, if the place has an
// interface to hear them. Velocities are given per millisecond. The handle
// forms do nothing for a handle that designates no place; they are what the
// vector entries forward to, so that a call is one dispatch and one store.
void set_position(const PLACE& place, float x, float y, float z);
void set_velocity(const PLACE& place, float dx, float dy, float dz);
void set_orientation(const PLACE& place, float face_x, float face_y, float face_z, float up_x,
                     float up_y, float up_z);
void set_position(OBJECT3D* object, float x, float y, float z);
void set_velocity(OBJECT3D* object, float dx, float dy, float dz);
void set_orientation(OBJECT3D* object, float face_x, float face_y, float face_z, float up_x,
                     float up_y, float up_z);

// Each output that is not null gets its component.
void load_vector(const VECTOR3& vector, float* x, float* y, float* z);
