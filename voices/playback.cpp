#include "voices/playback.h"

#include "host/ds_lock.h"
#include "host/system.h"
#include "provider/state.h"
#include "voices/buffer.h"
#include "voices/relaxed.h"
#include "voices/slots.h"
#include "voices/stream.h"
#include "voices/stream_state.h"

namespace {

// Fills both halves from offset and plays the buffer; the caller has halted
// the voice, so the refills start on a silent, rewound buffer.
// A voice without a buffer cannot be played: it stays as the halt left it,
// rather than count as playing for ever with nothing to feed or end it.
void play_from_offset(SAMPLE3D* sample) {
    if (!slot_acquire(sample)) {
        return;
    }
    if (relaxed_load(sample->buffer) == nullptr) {
        slot_release(sample);
        return;
    }
    // The whole buffer is written anew, so nothing of an earlier play can
    // still be heard: the estimate of when this one ends starts now.
    relaxed_store(sample->finish_time, timeGetTime());
    stream_clear_failures(sample);
    fill_half(sample, 0, HALF_BUFFER_BYTES);
    fill_half(sample, 1, HALF_BUFFER_BYTES);
    if (!buffer_play(sample)) {
        // Not playing, so no refill will come due to tell: the service gives
        // the voice up if nothing brings it back.
        stream_note_failure(sample, FAILED_REFILL);
    }
    relaxed_store(sample->last_play_cursor, NO_PLAY_CURSOR);
    relaxed_store(sample->status, STATUS_PLAYING);
    slot_release(sample);
}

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

void apply_playback_rate(SAMPLE3D* sample, uint32_t heard_before) {
    IDirectSoundBuffer* buffer = relaxed_load(sample->buffer);
    if (buffer == nullptr) {
        return;
    }
    const uint32_t rate = relaxed_load(sample->playback_rate);
    ds_lock();
    const HRESULT result = buffer->vtbl->SetFrequency(buffer, rate);
    ds_unlock();
    // The end is estimated at the rate that plays: 0 plays the data's own, a
    // rate DirectSound refused leaves the one it played before.
    STREAM_STATE& state = stream_state_of(sample);
    if (rate == 0) {
        relaxed_store(state.heard_rate, relaxed_load(state.data_rate));
    } else if (result < 0) {
        relaxed_store(state.heard_rate, heard_before);
    } else {
        relaxed_store(state.heard_rate, 0u);
    }
}

void HOST_CALL Y3D_start_3D_sample(SAMPLE3D* sample) {
    if (voice_is_free(sample) || !voice_has_data(sample)) {
        return;
    }
    if (!halt_sample(sample)) {
        return;
    }
    relaxed_store(sample->offset, 0u);
    play_from_offset(sample);
}

void HOST_CALL Y3D_stop_3D_sample(SAMPLE3D* sample) {
    if (slot_index(sample) < 0 || relaxed_load(sample->status) != STATUS_PLAYING) {
        return;
    }
    if (!slot_acquire(sample)) {
        return;
    }
    relaxed_store(sample->status, STATUS_STOPPED);
    buffer_reset(sample);
    slot_release(sample);
}

void HOST_CALL Y3D_resume_3D_sample(SAMPLE3D* sample) {
    if (voice_is_free(sample) || relaxed_load(sample->status) == STATUS_PLAYING) {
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
    relaxed_store(sample->playback_rate, static_cast<uint32_t>(rate));
    apply_playback_rate(sample, heard_before);
}

void HOST_CALL Y3D_set_3D_sample_offset(SAMPLE3D* sample, uint32_t offset) {
    if (voice_is_free(sample)) {
        return;
    }
    relaxed_store(sample->offset, offset);
}

void HOST_CALL Y3D_set_3D_sample_loop_count(SAMPLE3D* sample, int32_t count) {
    if (voice_is_free(sample)) {
        return;
    }
    relaxed_store(sample->loop_count, count);
}

void HOST_CALL Y3D_set_3D_sample_loop_block(SAMPLE3D* sample, int32_t start, uint32_t end) {
    if (voice_is_free(sample)) {
        return;
    }
    relaxed_store(sample->loop_start,
                  round_loop_start(start, relaxed_load(sample->bytes_per_sample)));
    relaxed_store(sample->loop_end, end);
}

uint32_t HOST_CALL Y3D_3D_sample_status(SAMPLE3D* sample) {
    if (slot_index(sample) < 0) {
        return STATUS_FREE;
    }
    const uint32_t status = relaxed_load(sample->status);
    // Done before the streaming service has caught up with the stored status.
    if (status_low_byte_playing(status) && all_data_heard(sample)) {
        return STATUS_DONE;
    }
    return status;
}

uint32_t HOST_CALL Y3D_3D_sample_playback_rate(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : relaxed_load(sample->playback_rate);
}

uint32_t HOST_CALL Y3D_3D_sample_offset(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : relaxed_load(sample->offset);
}

uint32_t HOST_CALL Y3D_3D_sample_length(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : relaxed_load(sample->length);
}

int32_t HOST_CALL Y3D_3D_sample_loop_count(SAMPLE3D* sample) {
    return voice_is_free(sample) ? 0 : relaxed_load(sample->loop_count);
}

int32_t HOST_CALL Y3D_active_3D_sample_count(void) {
    int32_t playing = 0;
    for (int i = 0; i < relaxed_load(provider_state.max_samples) && i < MAX_SLOTS; ++i) {
        if (relaxed_load(slot_table[i].status) == STATUS_PLAYING) {
            ++playing;
        }
    }
    return playing;
}
