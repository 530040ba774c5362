#include "entries/playback.h"

#include "engine/buffer.h"
#include "engine/play.h"
#include "engine/slots.h"
#include "engine/stream.h"
#include "engine/stream_state.h"

namespace {

// Loop start rounded to the nearest whole sample, in 32-bit signed arithmetic
// with truncating division. Without a sample size (no data bound since
// activation) there is nothing to round to and the start is kept as given.
uint32_t round_loop_start(int32_t start, int32_t bytes_per_sample) {
    if (bytes_per_sample == 0) {
        return static_cast<uint32_t>(start);
    }
    const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(start) +
                                             static_cast<uint32_t>(bytes_per_sample / 2));
    // Wider arithmetic where 32 bits could overflow or trap; the low 32 bits
    // are what the 32-bit operations give.
    const int64_t samples = static_cast<int64_t>(sum) / bytes_per_sample;
    return static_cast<uint32_t>(samples * bytes_per_sample);
}

} // namespace

void HOST_CALL Y3D_start_3D_sample(SAMPLE3D* sample) {
    if (voice_is_free(sample) || !voice_has_data(sample)) {
        return;
    }
    if (!halt_sample(sample)) {
        return;
    }
    sample->offset.store(0);
    play_from_offset(sample);
}

void HOST_CALL Y3D_stop_3D_sample(SAMPLE3D* sample) {
    if (slot_index(sample) < 0 || sample->status.load() != STATUS_PLAYING) {
        return;
    }
    const slot_hold hold(sample);
    if (!hold.held()) {
        return;
    }
    sample->status.store(STATUS_STOPPED);
    buffer_reset(sample);
}

void HOST_CALL Y3D_resume_3D_sample(SAMPLE3D* sample) {
    if (voice_is_free(sample) || sample->status.load() == STATUS_PLAYING) {
        return;
    }
    if (!voice_has_data(sample)) {
        return;
    }
    // Goes on from offset; what the buffer held but had not played is skipped,
    // since stop and end silence it.
    if (!halt_sample(sample)) {
        return;
    }
    play_from_offset(sample);
}

void HOST_CALL Y3D_end_3D_sample(SAMPLE3D* sample) {
    if (voice_is_free(sample)) {
        return;
    }
    halt_sample(sample);
}

void HOST_CALL Y3D_set_3D_sample_playback_rate(SAMPLE3D* sample, int32_t rate) {
    if (voice_is_free(sample)) {
        return;
    }
    const uint32_t heard_before = heard_rate_of(sample);
    sample->playback_rate.store(static_cast<uint32_t>(rate));
    apply_playback_rate(sample, heard_before);
}

void HOST_CALL Y3D_set_3D_sample_offset(SAMPLE3D* sample, uint32_t offset) {
    if (voice_is_free(sample)) {
        return;
    }
    sample->offset.store(offset);
    stream_position_changed(sample);
}

void HOST_CALL Y3D_set_3D_sample_loop_count(SAMPLE3D* sample, int32_t count) {
    if (voice_is_free(sample)) {
        return;
    }
    sample->loop_count.store(count);
    stream_position_changed(sample);
}

void HOST_CALL Y3D_set_3D_sample_loop_block(SAMPLE3D* sample, int32_t start, uint32_t end) {
    if (voice_is_free(sample)) {
        return;
    }
    sample->loop_start.store(round_loop_start(start, sample->bytes_per_sample.load()));
    sample->loop_end.store(end);
    stream_position_changed(sample);
}

uint32_t HOST_CALL Y3D_3D_sample_status(SAMPLE3D* sample) {
    if (slot_index(sample) < 0) {
        return STATUS_FREE;
    }
    const uint32_t status = sample->status.load();
    // Done before the streaming service has caught up with the stored status.
    if (status_low_byte_playing(status) && all_data_heard(sample)) {
        return STATUS_DONE;
    }
    return status;
}

uint32_t HOST_CALL Y3D_3D_sample_playback_rate(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : sample->playback_rate.load();
}

uint32_t HOST_CALL Y3D_3D_sample_offset(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : sample->offset.load();
}

uint32_t HOST_CALL Y3D_3D_sample_length(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : sample->length.load();
}

int32_t HOST_CALL Y3D_3D_sample_loop_count(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : sample->loop_count.load();
}

int32_t HOST_CALL Y3D_active_3D_sample_count(void) {
    int32_t playing = 0;
    for (const SAMPLE3D* sample : active_slots()) {
        if (sample->status.load() == STATUS_PLAYING) {
            ++playing;
        }
    }
    return playing;
}
