#include "voices/slots.h"

#include <atomic>
#include <cstddef>
#include <cstring>

#include "host/host_library.h"
#include "host/system.h"
#include "provider/state.h"
#include "voices/buffer.h"
#include "voices/relaxed.h"

SAMPLE3D slot_table[MAX_SLOTS];

namespace {

// One word per slot, 1 while an entry waits for or holds that voice's busy
// counter. slot_acquire gives up the host mutex while it waits, so a second
// entry for the same voice can arrive from another host thread; if both added
// to busy they would keep it above 1 for each other for ever. The gate lets
// only one entry at a time near the counter; the streaming service never
// looks at it.
int32_t entry_gate[MAX_SLOTS];

// Counts deactivations begun and activations. An entry that waited for a
// voice while either ran finds the voice freed, or cleared and perhaps
// handed out again.
uint32_t activation_changes = 0;

int32_t* gate_of(const SAMPLE3D* sample) {
    const int index = slot_index(sample);
    return index < 0 ? nullptr : &entry_gate[index];
}

bool gate_try(int32_t* gate) {
    return gate == nullptr || std::atomic_ref<int32_t>(*gate).exchange(1) == 0;
}

void gate_leave(int32_t* gate) {
    if (gate != nullptr) {
        std::atomic_ref<int32_t>(*gate).store(0, std::memory_order_release);
    }
}

int32_t busy_load(const SAMPLE3D* sample) {
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(sample->busy))
        .load(std::memory_order_acquire);
}

} // namespace

int slot_index(const SAMPLE3D* sample) {
    // Compared as addresses: a handle the host made up is no pointer into the
    // table, so no pointer arithmetic on it.
    const uintptr_t first = reinterpret_cast<uintptr_t>(&slot_table[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(sample);
    if (at < first) {
        return -1;
    }
    const uintptr_t index = (at - first) / sizeof(SAMPLE3D);
    if (index >= MAX_SLOTS || (at - first) % sizeof(SAMPLE3D) != 0) {
        return -1;
    }
    return static_cast<int>(index);
}

void note_activation_change() {
    std::atomic_ref<uint32_t>(activation_changes).fetch_add(1);
}

void clear_slot(SAMPLE3D* sample) {
    // The busy counter stays as it is: an entry of another host thread that
    // took the voice after the deactivation had passed it may hold it still.
    // That entry gives up once it has the host mutex again, and gives the
    // counter back; zeroed under it, the counter would end at -1.
    // Every byte but the counter's, which that entry may be reading.
    SAMPLE3D fresh{};
    fresh.status = STATUS_FREE;
    constexpr size_t BUSY_AT = offsetof(SAMPLE3D, busy);
    constexpr size_t AFTER_BUSY = BUSY_AT + sizeof(SAMPLE3D::busy);
    auto* to = reinterpret_cast<unsigned char*>(sample);
    const auto* from = reinterpret_cast<const unsigned char*>(&fresh);
    std::memcpy(to, from, BUSY_AT);
    std::memcpy(to + AFTER_BUSY, from + AFTER_BUSY, sizeof(SAMPLE3D) - AFTER_BUSY);
}

int32_t busy_increment(SAMPLE3D* sample) {
    return std::atomic_ref<int32_t>(sample->busy).fetch_add(1) + 1;
}

int32_t busy_decrement(SAMPLE3D* sample) {
    return std::atomic_ref<int32_t>(sample->busy).fetch_sub(1) - 1;
}

bool voice_is_free(const SAMPLE3D* sample) {
    // A handle that is not one of the slots (null, the listener, a pointer
    // into a record) is no voice at all: every voice entry leaves it alone as
    // it would a free one, rather than read or write memory it does not own.
    return slot_index(sample) < 0 || relaxed_load(sample->status) == STATUS_FREE;
}

bool voice_has_data(const SAMPLE3D* sample) {
    return relaxed_load(sample->length) != 0 && relaxed_load(sample->data) != nullptr;
}

void init_sample(SAMPLE3D* sample) {
    relaxed_store(sample->kind, 0);
    relaxed_store(sample->data, nullptr);
    relaxed_store(sample->length, 0u);
    relaxed_store(sample->offset, 0u);
    relaxed_store(sample->underrun_count, 0);
    relaxed_store(sample->loop_count, 1);
    relaxed_store(sample->loop_start, 0u);
    relaxed_store(sample->loop_end, LOOP_END_OF_DATA);
    sample->volume = ZOR_get_preference(PREF_DEFAULT_VOLUME); // clamped only when applied
    relaxed_store(sample->auto_update, 0);
    relaxed_store(sample->playback_rate, 22050u);
    relaxed_store(sample->status, STATUS_DONE);
    relaxed_store(sample->last_play_cursor, NO_PLAY_CURSOR);
}

bool slot_acquire(SAMPLE3D* sample) {
    const uint32_t changes = std::atomic_ref<uint32_t>(activation_changes).load();
    int32_t* gate = gate_of(sample);
    // Another entry is at this voice: wait for it without the host mutex,
    // which it needs to finish, but take the gate and the counter only while
    // holding the mutex. Another thread may deactivate and activate again
    // meanwhile, and activation clears the whole record, counter included.
    while (!gate_try(gate)) {
        ZOR_unlock_mutex();
        Sleep(0);
        ZOR_lock_mutex();
    }
    int32_t seen = busy_increment(sample);
    // Let timer callbacks run meanwhile: the streaming service may be inside
    // the voice and has to be able to leave it.
    ZOR_unlock_mutex();
    while (seen != 1) {
        Sleep(0);
        seen = busy_load(sample);
    }
    ZOR_lock_mutex();
    if (std::atomic_ref<uint32_t>(activation_changes).load() != changes) {
        // A deactivation or an activation ran meanwhile and freed or cleared
        // this voice: what the caller meant to do no longer applies to it.
        slot_release(sample);
        return false;
    }
    return true;
}

void slot_release(SAMPLE3D* sample) {
    busy_decrement(sample);
    gate_leave(gate_of(sample));
}

bool halt_sample(SAMPLE3D* sample) {
    if (!slot_acquire(sample)) {
        return false;
    }
    relaxed_store(sample->status, STATUS_DONE);
    buffer_reset(sample);
    slot_release(sample);
    return true;
}

SAMPLE3D* HOST_CALL Y3D_allocate_3D_sample_handle(void) {
    for (int i = 0; i < relaxed_load(provider_state.max_samples) && i < MAX_SLOTS; ++i) {
        SAMPLE3D* sample = &slot_table[i];
        if (relaxed_load(sample->status) == STATUS_FREE) {
            init_sample(sample);
            relaxed_store(sample->eos_callback, nullptr);
            return sample;
        }
    }
    return nullptr;
}

void HOST_CALL Y3D_release_3D_sample_handle(SAMPLE3D* sample) {
    if (voice_is_free(sample)) {
        return;
    }
    if (!halt_sample(sample)) {
        return;
    }
    // The buffers stay with the slot, stopped and silent, until data is bound
    // again or the provider is deactivated.
    relaxed_store(sample->status, STATUS_FREE);
}
