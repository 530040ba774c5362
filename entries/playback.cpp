/*
 * Playback control for the host: starting, stopping, position, rate, looping and status. Entries
 * that take a handle turn it into a voice once and work on that; without a voice they do nothing
 * or answer a neutral value. Setters write the voice's record first and then call the engine,
 * which is handed the voice and not the new value.
 */
#include "entries/playback.h"

#include "engine/play.h"
#include "engine/slots.h"
#include "engine/stream.h"
#include "engine/stream_state.h"
#include "engine/voice.h"

namespace {

// Loop start rounded to the nearest whole sample, in 32-bit signed arithmetic
// with truncating division. Without a sample size (no data bound since
// activation) there is nothing to round to and the start is kept as given.
uint32_t round_loop_start(int32_t start, int32_t bytes_per_sample) {
    if (bytes_per_sample == 0) {
        return static_cast<uint32_t>(start);
    }
    // Added as unsigned, where wrapping is defined. With 4-byte samples a start of 5 gives 7, then
    // 1 sample, so 4; a start of 6 gives 8, then 2 samples, so 8: halves go up.
    const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(start) +
                                             static_cast<uint32_t>(bytes_per_sample / 2));
    // Wider arithmetic where 32 bits could overflow or trap; the low 32 bits
    // are what the 32-bit operations give.
    const int64_t samples = static_cast<int64_t>(sum) / bytes_per_sample;
    return static_cast<uint32_t>(samples * bytes_per_sample);
}

} // namespace

void HOST_CALL Y3D_start_3D_sample(SAMPLE3D* handle) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        start_voice(*voice);
    }
}

void HOST_CALL Y3D_stop_3D_sample(SAMPLE3D* handle) {
    if (const std::optional<VOICE> voice = voice_of(handle)) {
        // Looked up without the status test, so stop_voice is also reached with a free voice.
        stop_voice(*voice);
    }
}

void HOST_CALL Y3D_resume_3D_sample(SAMPLE3D* handle) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        resume_voice(*voice);
    }
}

void HOST_CALL Y3D_end_3D_sample(SAMPLE3D* handle) {
    if (const std::optional<VOICE> voice = allocated_voice_of(handle)) {
        halt_sample(*voice);
    }
}

void HOST_CALL Y3D_set_3D_sample_playback_rate(SAMPLE3D* handle, int32_t rate) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    // Stored before the call, which takes only the voice. A negative rate becomes a large unsigned
    // one: -1 is kept as 4294967295.
    voice->sample.playback_rate.store(static_cast<uint32_t>(rate));
    apply_playback_rate(*voice);
}

void HOST_CALL Y3D_set_3D_sample_offset(SAMPLE3D* handle, uint32_t offset) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    voice->sample.offset.store(offset);
    stream_position_changed(*voice);
}

void HOST_CALL Y3D_set_3D_sample_loop_count(SAMPLE3D* handle, int32_t count) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    voice->sample.loop_count.store(count);
    stream_position_changed(*voice);
}

void HOST_CALL Y3D_set_3D_sample_loop_block(SAMPLE3D* handle, int32_t start, uint32_t end) {
    const std::optional<VOICE> voice = allocated_voice_of(handle);
    if (!voice) {
        return;
    }
    SAMPLE3D& sample = voice->sample;
    // Only the start is rounded; the end is kept as passed. Both are stored before the one notice
    // to the stream, so it is not told of half a loop block.
    sample.loop_start.store(round_loop_start(start, sample.bytes_per_sample.load()));
    sample.loop_end.store(end);
    stream_position_changed(*voice);
}

uint32_t HOST_CALL Y3D_3D_sample_status(SAMPLE3D* handle) {
    const std::optional<VOICE> voice = voice_of(handle);
    if (!voice) {
        return STATUS_FREE;
    }
    // Read once, so that the test below and the answer rest on the same value.
    const uint32_t status = voice->sample.status.load();
    // Done before the streaming service has caught up with the stored status.
    if (status_low_byte_playing(status) && all_data_heard(*voice)) {
        return STATUS_DONE;
    }
    return status;
}

uint32_t HOST_CALL Y3D_3D_sample_playback_rate(SAMPLE3D* handle) {
    return allocated_field(handle, &SAMPLE3D::playback_rate);
}

uint32_t HOST_CALL Y3D_3D_sample_offset(SAMPLE3D* handle) {
    return allocated_field(handle, &SAMPLE3D::offset);
}

uint32_t HOST_CALL Y3D_3D_sample_length(SAMPLE3D* handle) {
    return allocated_field(handle, &SAMPLE3D::length);
}

int32_t HOST_CALL Y3D_3D_sample_loop_count(SAMPLE3D* handle) {
    return allocated_field(handle, &SAMPLE3D::loop_count);
}

int32_t HOST_CALL Y3D_active_3D_sample_count(void) {
    int32_t playing = 0;
    for (const VOICE& voice : active_slots()) {
        // Goes by the stored status alone: a voice already heard out still counts here until that
        // status changes, though its status query answers STATUS_DONE.
        if (voice.sample.status.load() == STATUS_PLAYING) {
            ++playing;
        }
    }
    return playing;
}
