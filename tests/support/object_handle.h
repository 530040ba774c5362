#pragma once

#include "engine/records.h"

// A voice's handle as the 3D entries take it: a host passes the same
// pointer, which the provider reads as an object by its leading kind.
inline OBJECT3D* as_object(SAMPLE3D* sample) {
    return reinterpret_cast<OBJECT3D*>(sample);
}
