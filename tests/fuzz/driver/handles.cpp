/*
 * Turns input bytes into handles for the entries, mostly voices from the slot table and now and
 * then something else. The odd records live in it, and the listener comes from the provider
 * itself, so e must be filled before use.
 */
#include <cstdint>

#include "engine/provider.h"
#include "tests/fuzz/driver/handles.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/support/entry_table.h"

namespace fuzz {

namespace {

// The offset is at least one step of alignment and stays below the record's size, so the result is
// never the slot's own start.
SAMPLE3D* inside_slot(Input& in, uint32_t alignment) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(slot(in.u8()));
    const uint32_t places = static_cast<uint32_t>(sizeof(SAMPLE3D)) / alignment;
    return reinterpret_cast<SAMPLE3D*>(base + alignment * (1 + in.u8() % (places - 1)));
}

} // namespace

SAMPLE3D* sample_from(Input& in) {
    const uint32_t choice = in.u8();
    // Of 256 values, 240 name a slot, 8 give null, 2 the listener, 2 the stray record and 4 a
    // pointer inside a slot.
    if (choice < 240) {
        SAMPLE3D* sample = slot(choice);
        if (it->other_thread_depth > 0 && slot_of(sample) == it->avoid_slot) {
            return nullptr; // one thread cannot play both sides of a wait for one voice
        }
        return sample;
    }
    if (choice < 248) {
        return nullptr;
    }
    if (choice < 250) {
        return reinterpret_cast<SAMPLE3D*>(e.open_listener());
    }
    if (choice < 252) {
        return &it->stray;
    }
    return inside_slot(in, 1);
}

OBJECT3D* object_from(Input& in) {
    const uint32_t choice = in.u8();
    if (choice < 192) {
        return as_object(slot(choice));
    }
    switch (choice % 8) {
    case 0:
    case 6:
        return nullptr;
    case 1:
    case 7:
        return e.open_listener();
    case 2:
        return &it->temporary_listener;
    case 3:
        it->odd_object.kind = static_cast<int32_t>(in.u32() | 2u); // never 0 or 1
        return &it->odd_object;
    case 4:
        return as_object(&it->stray);
    default:
        // Word-aligned, as the kind word is read.
        return as_object(inside_slot(in, 4));
    }
}

float* out_float(Input& in, float* place) {
    return in.u8() < 32 ? nullptr : place;
}

} // namespace fuzz
