#pragma once

#include <cstdint>

#include "host/directsound.h"

// Provider-wide state, zero at load.
struct PROVIDER_STATE {
    uint32_t provider_handle;
    IDirectSound* direct_sound;          // lent by the host, never AddRef'd or released
    IDirectSoundBuffer* primary_buffer;  // lent by the host as well
    IDirectSound3DListener* listener_3d; // one reference held while active
    uint32_t position_timer;
    uint32_t stream_timer;
    int32_t startup_count;
    uint32_t activated;
    int32_t max_samples; // 0 until an activation obtains DirectSound, 64 from then on
    int32_t speaker_type;
    char error_text[16];
};

extern PROVIDER_STATE provider_state;
