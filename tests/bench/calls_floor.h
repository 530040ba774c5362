#pragma once

// The call floor of the native benchmarks: per voice and tick only what
// streaming requires, each DirectSound call in the provider's own bracket
// (ds_guard): the cursor read, and when the cursor has left a half, the Lock
// of the half it is not in, the copy with the provider's own routine and the
// Unlock. What it keeps per voice is the least a streamer keeps: the buffer,
// where it reads in its looping sound, and the last cursor.

#include <cstdint>

#include "engine/copy.h"
#include "engine/records.h"
#include "host/directsound.h"
#include "host/ds_guard.h"

namespace bench {

struct FLOOR_VOICE {
    IDirectSoundBuffer* buffer;
    const uint8_t* data;
    uint32_t length; // a whole number of halves
    uint32_t offset; // of the next refill's first byte
    DWORD last_cursor;
};

// One tick of one voice; answers whether it refilled.
inline bool floor_stream_voice(FLOOR_VOICE& voice) {
    IDirectSoundBuffer* b = voice.buffer;
    DWORD play = 0;
    DWORD write = 0;
    HRESULT result = DS_OK;
    {
        const ds_guard lock;
        result = b->vtbl->GetCurrentPosition(b, &play, &write);
    }
    if (result != DS_OK) {
        return false;
    }
    const bool in_second = play > HALF_BUFFER_BYTES;
    const bool crossed = in_second != (voice.last_cursor > HALF_BUFFER_BYTES);
    voice.last_cursor = play;
    if (!crossed) {
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD first_length = 0;
    DWORD second_length = 0;
    {
        const ds_guard lock;
        result = b->vtbl->Lock(b, in_second ? 0 : HALF_BUFFER_BYTES, HALF_BUFFER_BYTES, &first,
                               &first_length, &second, &second_length, 0);
    }
    if (result != DS_OK) {
        return false;
    }
    copy_bytes(first, voice.data + voice.offset, first_length);
    voice.offset += HALF_BUFFER_BYTES;
    if (voice.offset >= voice.length) {
        voice.offset = 0;
    }
    const ds_guard lock;
    b->vtbl->Unlock(b, first, first_length, second, second_length);
    return true;
}

} // namespace bench
