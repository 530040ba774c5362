#include "engine/buffer.h"

#include <cstring>

#include "host/ds_lock.h"

namespace {

// A buffer that is still lost after this many restores is given up on for
// this call, which then counts as failed: a buffer that never comes back must
// not hold an entry's thread or the host's timer thread for ever.
constexpr int LOST_BUFFER_REPEATS = 4;

constexpr DWORD VOICE_BUFFER_FLAGS = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                                     DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                                     DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;
static_assert(VOICE_BUFFER_FLAGS == 0x380B8, "voice buffer flags");

// Makes one DirectSound call on the voice buffer, each attempt inside its own
// bracket; while the buffer reports itself lost, restores it and tries again.
// Answers the last result.
template <typename Call> HRESULT call_restoring(IDirectSoundBuffer* buffer, Call call) {
    for (int repeat = 0;; ++repeat) {
        HRESULT result = DS_OK;
        {
            const ds_guard lock;
            result = call(buffer);
        }
        if (result != DSERR_BUFFERLOST || repeat == LOST_BUFFER_REPEATS) {
            return result;
        }
        const ds_guard lock;
        buffer->vtbl->Restore(buffer);
    }
}

IDirectSoundBuffer* buffer_of(const SAMPLE3D* sample) {
    return sample->buffer.load();
}

} // namespace

uint8_t silence_byte(int32_t bytes_per_sample) {
    // Signed data of 16 bits and wider is silent at 0; unsigned 8-bit data,
    // and a voice without data, at the middle of the range.
    return bytes_per_sample >= 2 ? 0x00 : 0x80;
}

void buffer_stop(SAMPLE3D* sample) {
    if (IDirectSoundBuffer* buffer = buffer_of(sample)) {
        call_restoring(buffer, [](IDirectSoundBuffer* b) { return b->vtbl->Stop(b); });
    }
}

void buffer_rewind(SAMPLE3D* sample) {
    if (IDirectSoundBuffer* buffer = buffer_of(sample)) {
        call_restoring(buffer,
                       [](IDirectSoundBuffer* b) { return b->vtbl->SetCurrentPosition(b, 0); });
    }
}

void buffer_silence(SAMPLE3D* sample) {
    IDirectSoundBuffer* buffer = buffer_of(sample);
    if (buffer == nullptr) {
        return;
    }
    const uint8_t silence = silence_byte(sample->bytes_per_sample.load());
    for (int repeat = 0;; ++repeat) {
        BUFFER_REGIONS regions{};
        const ds_guard lock;
        const HRESULT result =
            buffer->vtbl->Lock(buffer, 0, VOICE_BUFFER_BYTES, &regions.first, &regions.first_length,
                               &regions.second, &regions.second_length, 0);
        if (result == DSERR_BUFFERLOST && repeat < LOST_BUFFER_REPEATS) {
            buffer->vtbl->Restore(buffer);
            continue;
        }
        if (result < 0) {
            return;
        }
        // Only the whole buffer in one region is written; any other success
        // is undone as it was handed out.
        if (result == DS_OK && regions.first != nullptr &&
            regions.first_length == VOICE_BUFFER_BYTES) {
            std::memset(regions.first, silence, VOICE_BUFFER_BYTES);
        }
        buffer->vtbl->Unlock(buffer, regions.first, regions.first_length, regions.second,
                             regions.second_length);
        return;
    }
}

void buffer_reset(SAMPLE3D* sample) {
    buffer_stop(sample);
    buffer_silence(sample);
    buffer_rewind(sample);
    // Also without a buffer: the streaming service then treats the voice as
    // freshly started.
    sample->last_play_cursor.store(NO_PLAY_CURSOR);
    sample->underrun_count.store(0);
}

bool buffer_play(SAMPLE3D* sample) {
    IDirectSoundBuffer* buffer = buffer_of(sample);
    if (buffer == nullptr) {
        return false;
    }
    return call_restoring(buffer, [sample](IDirectSoundBuffer* b) {
               sample->last_play_cursor.store(NO_PLAY_CURSOR);
               sample->underrun_count.store(0);
               return b->vtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
           }) >= 0;
}

bool lock_answer_usable(HRESULT result, uint32_t count, const BUFFER_REGIONS& regions) {
    // Lengths are compared so that no sum can wrap: together they are exactly
    // the request, and each region that has a length has an address.
    return result == DS_OK && regions.first != nullptr && regions.first_length <= count &&
           regions.second_length == count - regions.first_length &&
           (regions.second_length == 0 || regions.second != nullptr);
}

int32_t buffer_lock_region(SAMPLE3D* sample, uint32_t offset, uint32_t count,
                           BUFFER_REGIONS* regions) {
    IDirectSoundBuffer* buffer = buffer_of(sample);
    if (buffer == nullptr) {
        return 0;
    }
    const HRESULT result = call_restoring(buffer, [&](IDirectSoundBuffer* b) {
        return b->vtbl->Lock(b, offset, count, &regions->first, &regions->first_length,
                             &regions->second, &regions->second_length, 0);
    });
    if (lock_answer_usable(result, count, *regions)) {
        return 1;
    }
    // A success that cannot be written is given back as it was handed out;
    // a failure locked nothing.
    if (result >= 0) {
        buffer_unlock_region(sample, regions);
    }
    return 0;
}

void buffer_unlock_region(SAMPLE3D* sample, const BUFFER_REGIONS* regions) {
    if (IDirectSoundBuffer* buffer = buffer_of(sample)) {
        call_restoring(buffer, [regions](IDirectSoundBuffer* b) {
            return b->vtbl->Unlock(b, regions->first, regions->first_length, regions->second,
                                   regions->second_length);
        });
    }
}

void release_buffers(SAMPLE3D* sample) {
    const ds_guard lock;
    // The 3D interface goes before the buffer it came from.
    if (IDirectSound3DBuffer* buffer_3d = sample->buffer_3d.load()) {
        buffer_3d->vtbl->Release(buffer_3d);
        sample->buffer_3d.store(nullptr);
    }
    if (IDirectSoundBuffer* buffer = sample->buffer.load()) {
        buffer->vtbl->Release(buffer);
        sample->buffer.store(nullptr);
    }
}

BUFFER_CREATION create_buffers(SAMPLE3D* sample, IDirectSound* direct_sound,
                               const WAVEFORMATEX& format) {
    WAVEFORMATEX described = format;
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_BYTES;
    desc.dwFlags = VOICE_BUFFER_FLAGS;
    desc.dwBufferBytes = VOICE_BUFFER_BYTES;
    desc.dwReserved = 0;
    desc.lpwfxFormat = &described;
    desc.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;

    IDirectSoundBuffer* buffer = nullptr;
    HRESULT created = DS_OK;
    {
        const ds_guard lock;
        created = direct_sound->vtbl->CreateSoundBuffer(direct_sound, &desc, &buffer, nullptr);
    }
    // Success without an object is no buffer either.
    if (created < 0 || buffer == nullptr) {
        return BUFFER_CREATION::no_buffer;
    }
    sample->buffer.store(buffer);

    void* buffer_3d = nullptr;
    HRESULT queried = DS_OK;
    {
        const ds_guard lock;
        queried = buffer->vtbl->QueryInterface(buffer, &IID_IDirectSound3DBuffer, &buffer_3d);
    }
    if (queried < 0 || buffer_3d == nullptr) {
        return BUFFER_CREATION::no_3d_interface;
    }
    sample->buffer_3d.store(static_cast<IDirectSound3DBuffer*>(buffer_3d));
    return BUFFER_CREATION::created;
}
