#include "engine/slots.h"

#include <cstddef>
#include <cstring>

#include "engine/buffer.h"
#include "engine/defaults.h"
#include "engine/slots_to_move.h"
#include "engine/stream_state.h"
#include "host/host_library.h"
#include "host/system.h"

namespace {

// The gate lets only one entry at a time near a voice's busy counter:
// slot_hold gives up the host mutex while it waits, so a second entry for the
// same voice can arrive from another host thread, and if both added to busy
// they would keep it above 1 for each other for ever. The streaming service
// never looks at it.
bool gate_try(shared<bool>& gate) {
    return !gate.exchange(true);
}

void gate_leave(shared<bool>& gate) {
    gate.store(false, std::memory_order_release);
}

int32_t busy_increment(SAMPLE3D& sample) {
    return sample.busy.fetch_add(1) + 1;
}

int32_t busy_decrement(SAMPLE3D& sample) {
    return sample.busy.fetch_sub(1) - 1;
}

void slot_release(SAMPLE3D& sample, shared<bool>& gate) {
    busy_decrement(sample);
    gate_leave(gate);
}

bool slot_acquire(SAMPLE3D& sample, shared<bool>& gate) {
    const uint32_t changes = engine_state.activation_changes.load(std::memory_order_seq_cst);
    // Another entry is at this voice: wait for it without the host mutex,
    // which it needs to finish, but take the gate and the counter only while
    // holding the mutex. Another thread may deactivate and activate again
    // meanwhile, and activation clears the whole record but the counter.
    while (!gate_try(gate)) {
        ZOR_unlock_mutex();
        system_sleep(0);
        ZOR_lock_mutex();
    }
    int32_t seen = busy_increment(sample);
    // Let timer callbacks run meanwhile: the streaming service may be inside
    // the voice and has to be able to leave it.
    ZOR_unlock_mutex();
    while (seen != 1) {
        system_sleep(0);
        seen = sample.busy.load(std::memory_order_acquire);
    }
    ZOR_lock_mutex();
    if (engine_state.activation_changes.load(std::memory_order_seq_cst) != changes) {
        // A deactivation or an activation ran meanwhile and freed or cleared
        // this voice: what the caller meant to do no longer applies to it.
        slot_release(sample, gate);
        return false;
    }
    return true;
}

} // namespace

void note_activation_change() {
    engine_state.activation_changes.fetch_add(1);
}

void clear_voice(const VOICE& voice) {
    // The busy counter stays as it is: an entry of another host thread that
    // took the voice after the deactivation had passed it may hold it still.
    // That entry gives up once it has the host mutex again, and gives the
    // counter back; zeroed under it, the counter would end at -1.
    // Every byte but the counter's, which that entry may be reading; no timer
    // runs, and no entry reads the other fields while activation holds the
    // host mutex.
    SAMPLE3D fresh{};
    fresh.status.store(STATUS_FREE);
    constexpr size_t BUSY_AT = offsetof(SAMPLE3D, busy);
    constexpr size_t AFTER_BUSY = BUSY_AT + sizeof(SAMPLE3D::busy);
    auto* to = reinterpret_cast<unsigned char*>(&voice.sample);
    const auto* from = reinterpret_cast<const unsigned char*>(&fresh);
    std::memcpy(to, from, BUSY_AT);
    std::memcpy(to + AFTER_BUSY, from + AFTER_BUSY, sizeof(SAMPLE3D) - AFTER_BUSY);
    clear_stream_state(voice);
    note_auto_update(voice.slot, 0);
}

bool voice_has_data(const VOICE& voice) {
    return voice.sample.length.load() != 0 && voice.sample.data.load() != nullptr;
}

void init_sample(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    sample.kind.store(OBJECT_KIND_SAMPLE);
    sample.data.store(nullptr);
    sample.length.store(0);
    sample.offset.store(0);
    sample.underrun_count.store(0);
    sample.loop_count.store(1);
    sample.loop_start.store(0);
    sample.loop_end.store(LOOP_END_OF_DATA);
    // Clamped only when applied.
    sample.volume.store(ZOR_get_preference(PREF_DEFAULT_VOLUME));
    sample.auto_update.store(0);
    note_auto_update(voice.slot, 0);
    sample.playback_rate.store(DEFAULT_PLAYBACK_RATE);
    stream_default_rate(voice, DEFAULT_PLAYBACK_RATE);
    sample.status.store(STATUS_DONE);
    sample.last_play_cursor.store(NO_PLAY_CURSOR);
}

slot_hold::slot_hold(const VOICE& voice)
    : voice_(voice), held_(slot_acquire(voice.sample, voice.gate)) {}

slot_hold::~slot_hold() {
    if (held_) {
        slot_release(voice_.voice.sample, voice_.voice.gate);
    }
}

bool halt_sample(const VOICE& voice) {
    const slot_hold hold(voice);
    const HELD_VOICE* held = hold.held();
    if (held == nullptr) {
        return false;
    }
    voice.sample.status.store(STATUS_DONE);
    buffer_reset(*held);
    return true;
}
