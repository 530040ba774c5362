#pragma once

#include <cstdint>

#include "voices/sample.h"

constexpr int32_t OBJECT_KIND_SAMPLE = 0;
constexpr int32_t OBJECT_KIND_LISTENER = 1;

// Every 3D handle points at a record that begins with its kind. A sample
// handle is one: SAMPLE3D begins with the same word.
struct OBJECT3D {
    int32_t kind;
};

inline OBJECT3D* as_object(SAMPLE3D* sample) {
    return reinterpret_cast<OBJECT3D*>(sample);
}

inline SAMPLE3D* as_sample(OBJECT3D* object) {
    return reinterpret_cast<SAMPLE3D*>(object);
}
