#pragma once

#include <cstdint>
#include <optional>

#include "engine/provider.h"
#include "engine/records.h"

// A voice as the engine works on it: the record the host's handle points at
// and what the engine keeps beside it. Found once, where an entry or a
// service begins; everything below takes the voice it is given.
struct VOICE {
    SAMPLE3D& sample;
    STREAM_STATE& stream;
    shared<bool>& gate; // see slot_hold
    int32_t slot;       // its index, which the trace names it by
};

inline VOICE voice_at(int32_t slot) {
    return {slot_table[slot], engine_state.streams[slot], engine_state.entry_gates[slot], slot};
}

// The slot's index, or -1 for a handle that is not exactly one of the slots.
// Inline: every voice entry begins here.
inline int slot_index(const SAMPLE3D* handle) {
    // Compared as addresses: a handle the host made up is no pointer into the
    // table, so no pointer arithmetic on it.
    const uintptr_t first = reinterpret_cast<uintptr_t>(&slot_table[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(handle);
    if (at < first) {
        return -1;
    }
    const uintptr_t index = (at - first) / sizeof(SAMPLE3D);
    if (index >= MAX_SLOTS || (at - first) % sizeof(SAMPLE3D) != 0) {
        return -1;
    }
    return static_cast<int>(index);
}

// The voice a sample handle designates, or nothing for a handle that is not
// exactly one of the slots (null, the listener, a pointer into a record,
// one the host made up): no entry reads or writes memory it does not own.
inline std::optional<VOICE> voice_of(const SAMPLE3D* handle) {
    const int slot = slot_index(handle);
    if (slot < 0) {
        return std::nullopt;
    }
    return voice_at(slot);
}

inline bool voice_is_free(const VOICE& voice) {
    return voice.sample.status.load() == STATUS_FREE;
}

// The voice of a handle that designates one that is allocated: what every
// voice entry but the status query, stop and the end callback acts on.
inline std::optional<VOICE> allocated_voice_of(const SAMPLE3D* handle) {
    std::optional<VOICE> voice = voice_of(handle);
    if (voice && voice_is_free(*voice)) {
        return std::nullopt;
    }
    return voice;
}

// A getter's answer: the field of the voice a handle designates, or 0 for a
// free voice or a handle that is no slot.
template <typename T> T allocated_field(const SAMPLE3D* handle, shared<T> SAMPLE3D::*field) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    return voice ? (voice->sample.*field).load() : T{};
}
