/*
 * Takes the host's positions, velocities and orientations for a 3D object and reads them back.
 * Setters pass their values on to the engine, while getters ask place_of for the object's stored
 * vectors and copy them out.
 */
#include "entries/vectors.h"

#include "engine/float_guard.h"
#include "engine/vectors.h"

void HOST_CALL Y3D_set_3D_position(OBJECT3D* object, float x, float y, float z) {
    set_position(object, x, y, z);
}

void HOST_CALL Y3D_set_3D_velocity_vector(OBJECT3D* object, float dx, float dy, float dz) {
    set_velocity(object, dx, dy, dz);
}

// With direction (0, 0, 2) and magnitude 3 the velocity set is (0, 0, 6), a speed of 6. Only this
// product is passed on, so the two factors can't be read back separately.
void HOST_CALL Y3D_set_3D_velocity(OBJECT3D* object, float dx, float dy, float dz,
                                   float magnitude) {
    // The direction is not normalised: the host's speed is magnitude times
    // its length, which may overflow.
    float x = dx;
    float y = dy;
    float z = dz;
    {
        // The guard covers just the multiplications and ends with this block, before set_velocity
        // runs.
        const float_guard masked;
        after_float_guard(x, y, z, magnitude);
        x *= magnitude;
        y *= magnitude;
        z *= magnitude;
        after_float_guard(x, y, z);
    }
    set_velocity(object, x, y, z);
}

void HOST_CALL Y3D_set_3D_orientation(OBJECT3D* object, float face_x, float face_y, float face_z,
                                      float up_x, float up_y, float up_z) {
    set_orientation(object, face_x, face_y, face_z, up_x, up_y, up_z);
}

void HOST_CALL Y3D_3D_position(OBJECT3D* object, float* x, float* y, float* z) {
    PLACE place{};
    // If place_of answers false, the host's floats keep their old values; the other getters do
    // likewise.
    if (place_of(object, &place)) {
        load_vector(*place.position, x, y, z);
    }
}

void HOST_CALL Y3D_3D_velocity(OBJECT3D* object, float* dx, float* dy, float* dz) {
    PLACE place{};
    if (place_of(object, &place)) {
        load_vector(*place.velocity, dx, dy, dz);
    }
}

void HOST_CALL Y3D_3D_orientation(OBJECT3D* object, float* face_x, float* face_y, float* face_z,
                                  float* up_x, float* up_y, float* up_z) {
    PLACE place{};
    if (place_of(object, &place)) {
        load_vector(*place.face, face_x, face_y, face_z);
        load_vector(*place.up, up_x, up_y, up_z);
    }
}
