#include "engine/buffer.h"

#include "engine/voice_in_motion.h"
#include "host/ds_calls.h"

namespace {

constexpr DWORD VOICE_BUFFER_FLAGS = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                                     DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                                     DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;
static_assert(VOICE_BUFFER_FLAGS == 0x380B8, "voice buffer flags");

IDirectSoundBuffer* buffer_of(const HELD_VOICE& held) {
    return held.voice.sample.buffer.load();
}

void release_buffers_of(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    // Out of the record first, then out of the position service's reach.
    IDirectSound3DBuffer* const buffer_3d = sample.buffer_3d.exchange(nullptr);
    IDirectSoundBuffer* const buffer = sample.buffer.load();
    sample.buffer.store(nullptr);
    wait_while_in_motion(voice);
    ds_release_voice(buffer_3d, buffer);
}

} // namespace

uint8_t silence_byte(int32_t bytes_per_sample) {
    // Signed data of 16 bits and wider is silent at 0; unsigned 8-bit data,
    // and a voice without data, at the middle of the range.
    return bytes_per_sample >= 2 ? 0x00 : 0x80;
}

void buffer_stop(const HELD_VOICE& held) {
    if (IDirectSoundBuffer* buffer = buffer_of(held)) {
        ds_stop(buffer, held.voice.slot);
    }
}

void buffer_rewind(const HELD_VOICE& held) {
    if (IDirectSoundBuffer* buffer = buffer_of(held)) {
        ds_rewind(buffer, held.voice.slot);
    }
}

void buffer_silence(const HELD_VOICE& held) {
    if (IDirectSoundBuffer* buffer = buffer_of(held)) {
        ds_fill_whole(buffer, held.voice.slot, VOICE_BUFFER_BYTES,
                      silence_byte(held.voice.sample.bytes_per_sample.load()));
    }
}

void buffer_reset(const HELD_VOICE& held) {
    buffer_stop(held);
    buffer_silence(held);
    buffer_rewind(held);
    // Also without a buffer: the streaming service then treats the voice as
    // freshly started.
    held.voice.sample.last_play_cursor.store(NO_PLAY_CURSOR);
    held.voice.sample.underrun_count.store(0);
}

bool buffer_play(const HELD_VOICE& held) {
    IDirectSoundBuffer* buffer = buffer_of(held);
    if (buffer == nullptr) {
        return false;
    }
    // Freshly started for every attempt of the Play: only a holder reads
    // these, and the hold lasts through all of them.
    held.voice.sample.last_play_cursor.store(NO_PLAY_CURSOR);
    held.voice.sample.underrun_count.store(0);
    return ds_play_looping(buffer, held.voice.slot).done();
}

int32_t buffer_lock_region(const HELD_VOICE& held, uint32_t offset, uint32_t count,
                           BUFFER_REGIONS* regions) {
    IDirectSoundBuffer* buffer = buffer_of(held);
    if (buffer == nullptr) {
        return 0;
    }
    return ds_lock_region(buffer, held.voice.slot, offset, count, regions).done() ? 1 : 0;
}

void buffer_unlock_region(const HELD_VOICE& held, const BUFFER_REGIONS* regions) {
    if (IDirectSoundBuffer* buffer = buffer_of(held)) {
        ds_unlock_region(buffer, held.voice.slot, *regions);
    }
}

void release_buffers(const HELD_VOICE& held) {
    release_buffers_of(held.voice);
}

void release_buffers(const VOICE& voice, const TIMERS_STOPPED&) {
    release_buffers_of(voice);
}

BUFFER_CREATION create_buffers(const HELD_VOICE& held, IDirectSound* direct_sound,
                               const WAVEFORMATEX& format) {
    const VOICE& voice = held.voice;
    WAVEFORMATEX described = format;
    const int32_t subject = voice.slot;
    IDirectSoundBuffer* buffer = nullptr;
    if (!ds_create_buffer(direct_sound, subject,
                          buffer_description(VOICE_BUFFER_FLAGS, VOICE_BUFFER_BYTES, &described),
                          &buffer)
             .done()) {
        return BUFFER_CREATION::no_buffer;
    }
    voice.sample.buffer.store(buffer);
    IDirectSound3DBuffer* buffer_3d = nullptr;
    if (!ds_query_3d_buffer(buffer, subject, &buffer_3d).done()) {
        return BUFFER_CREATION::no_3d_interface;
    }
    // Published with release: the position service reaches it without the
    // voice's hold, and must see the object DirectSound made, not before it.
    voice.sample.buffer_3d.store(buffer_3d, std::memory_order_release);
    return BUFFER_CREATION::created;
}
