#include "engine/play.h"

#include "engine/buffer.h"
#include "engine/slots.h"
#include "engine/stream.h"
#include "engine/stream_state.h"
#include "host/ds_calls.h"
#include "host/system.h"

void play_from_offset(const VOICE& voice) {
    const slot_hold hold(voice);
    SAMPLE3D& sample = voice.sample;
    // A voice without a buffer cannot be played: it stays as the halt left
    // it, rather than count as playing for ever with nothing to feed or end it.
    if (!hold.held() || sample.buffer.load() == nullptr) {
        return;
    }
    // The whole buffer is written anew, so nothing of an earlier play can
    // still be heard: the estimate of when this one ends starts now.
    stream_restart_estimate(voice, timeGetTime());
    stream_begin_play(voice);
    fill_half(voice, 0, HALF_BUFFER_BYTES);
    fill_half(voice, 1, HALF_BUFFER_BYTES);
    // A buffer that does not play moves no cursor: the service gives the
    // voice up once a half has gone unrefilled well past its estimate.
    buffer_play(voice);
    sample.last_play_cursor.store(NO_PLAY_CURSOR);
    sample.status.store(STATUS_PLAYING);
}

void apply_playback_rate(const VOICE& voice, uint32_t heard_before) {
    SAMPLE3D& sample = voice.sample;
    IDirectSoundBuffer* buffer = sample.buffer.load();
    if (buffer == nullptr) {
        return;
    }
    const uint32_t rate = sample.playback_rate.load();
    const bool taken = ds_set_frequency(buffer, voice.slot, rate).done();
    // The end is estimated at the rate that plays: 0 plays the data's own, a
    // rate DirectSound refused leaves the one it played before. What the
    // buffer holds still to be heard now plays at the new rate, so the
    // estimate is rescaled.
    STREAM_STATE& state = voice.stream;
    if (rate == 0) {
        state.heard_rate.store(state.data_rate.load());
    } else if (!taken) {
        state.heard_rate.store(heard_before);
    } else {
        state.heard_rate.store(0);
    }
    stream_rescale_estimate(voice, timeGetTime(), heard_before, heard_rate_of(voice));
}
