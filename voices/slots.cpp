#include "voices/slots.h"

#include <atomic>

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

int32_t* gate_of(const SAMPLE3D* sample) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(&slot_table[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(sample);
    if (at < first) {
        return nullptr;
    }
    const uintptr_t index = (at - first) / sizeof(SAMPLE3D);
    if (index >= MAX_SLOTS || (at - first) % sizeof(SAMPLE3D) != 0) {
        return nullptr;
    }
    return &entry_gate[index];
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

int32_t busy_increment(SAMPLE3D* sample) {
    return std::atomic_ref<int32_t>(sample->busy).fetch_add(1) + 1;
}

int32_t busy_decrement(SAMPLE3D* sample) {
    return std::atomic_ref<int32_t>(sample->busy).fetch_sub(1) - 1;
}

bool voice_is_free(const SAMPLE3D* sample) {
    // A null handle is no voice at all: every voice entry leaves it alone as
    // it would a free one, rather than fault inside the host.
    return sample == nullptr || relaxed_load(sample->status) == STATUS_FREE;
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

void slot_acquire(SAMPLE3D* sample) {
    int32_t* gate = gate_of(sample);
    bool mutex_given_up = false;
    if (!gate_try(gate)) {
        // Another entry is at this voice: wait for it without the host mutex,
        // which it needs to finish.
        ZOR_unlock_mutex();
        mutex_given_up = true;
        do {
            Sleep(0);
        } while (!gate_try(gate));
    }
    int32_t seen = busy_increment(sample);
    if (!mutex_given_up) {
        // Let timer callbacks run meanwhile: the streaming service may be
        // inside the voice and has to be able to leave it.
        ZOR_unlock_mutex();
    }
    while (seen != 1) {
        Sleep(0);
        seen = busy_load(sample);
    }
    ZOR_lock_mutex();
}

void slot_release(SAMPLE3D* sample) {
    busy_decrement(sample);
    gate_leave(gate_of(sample));
}

void halt_sample(SAMPLE3D* sample) {
    slot_acquire(sample);
    relaxed_store(sample->status, STATUS_DONE);
    buffer_reset(sample);
    slot_release(sample);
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
    halt_sample(sample);
    // The buffers stay with the slot, stopped and silent, until data is bound
    // again or the provider is deactivated.
    relaxed_store(sample->status, STATUS_FREE);
}
