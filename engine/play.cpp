#include "engine/play.h"

#include "engine/buffer.h"
#include "engine/rate_limit.h"
#include "engine/slots.h"
#include "engine/slots_to_visit.h"
#include "engine/stream.h"
#include "engine/stream_state.h"
#include "host/ds_calls.h"
#include "host/system.h"
#include "host/trace.h"

namespace {

// Fills both halves from offset and plays the buffer. The caller has halted
// the voice, so the refills start on a silent, rewound buffer.
void play_from_offset(const HELD_VOICE& held) {
    const VOICE& voice = held.voice;
    SAMPLE3D& sample = voice.sample;
    // A voice without a buffer cannot be played: it stays as the halt left
    // it, rather than count as playing for ever with nothing to feed or end it.
    if (sample.buffer.load() == nullptr) {
        return;
    }
    // The whole buffer is written anew, so nothing of an earlier play can
    // still be heard: the estimate of when this one ends starts now.
    stream_restart_estimate(voice, system_clock_ms());
    stream_begin_play(voice);
    fill_half(held, 0, HALF_BUFFER_BYTES);
    fill_half(held, 1, HALF_BUFFER_BYTES);
    // A buffer that does not play moves no cursor: the service gives the
    // voice up once a half has gone unrefilled well past its estimate.
    buffer_play(held);
    sample.last_play_cursor.store(NO_PLAY_CURSOR);
    sample.status.store(STATUS_PLAYING);
    visit_slot(voice);
}

// The second hold of a start or a resume, after its halt.
void play_halted(const VOICE& voice) {
    const slot_hold hold(voice);
    if (const HELD_VOICE* held = hold.held()) {
        play_from_offset(*held);
    }
}

} // namespace

void start_voice(const VOICE& voice) {
    if (!voice_has_data(voice) || !halt_sample(voice)) {
        return;
    }
    voice.sample.offset.store(0);
    play_halted(voice);
}

void resume_voice(const VOICE& voice) {
    if (voice.sample.status.load() == STATUS_PLAYING || !voice_has_data(voice)) {
        return;
    }
    // Goes on from offset; what the buffer held but had not played is skipped,
    // since stop and end silence it.
    if (halt_sample(voice)) {
        play_halted(voice);
    }
}

void stop_voice(const VOICE& voice) {
    if (voice.sample.status.load() != STATUS_PLAYING) {
        return;
    }
    const slot_hold hold(voice);
    if (const HELD_VOICE* held = hold.held()) {
        voice.sample.status.store(STATUS_STOPPED);
        buffer_reset(*held);
    }
}

void apply_playback_rate(const VOICE& voice) {
    IDirectSoundBuffer* buffer = voice.sample.buffer.load();
    if (buffer == nullptr) {
        return;
    }
    const uint32_t rate = voice.sample.playback_rate.load();
    // A rate the voice could not be streamed at is not sent: the voice plays
    // on at the rate it played, as for one DirectSound refuses. 0 is the
    // data's own rate, which binding took.
    if (rate != 0 && too_fast_to_stream(rate, voice.sample.bytes_per_sample.load())) {
        trace_refused("Y3D_set_3D_sample_playback_rate", TOO_FAST_TEXT.text);
        stream_set_rate(voice, rate, false);
        return;
    }
    stream_set_rate(voice, rate, ds_set_frequency(buffer, voice.slot, rate).done());
}
