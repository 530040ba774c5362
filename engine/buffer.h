#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/voice.h"
#include "host/directsound.h"
#include "host/ds_calls.h"

// Operations on a voice's DirectSound buffer. None calls DirectSound when the
// voice has no buffer; each brackets its calls with a ds_guard.

uint8_t silence_byte(int32_t bytes_per_sample);

void buffer_stop(const VOICE& voice);
void buffer_rewind(const VOICE& voice);
void buffer_silence(const VOICE& voice);
void buffer_reset(const VOICE& voice);
// False when there is no buffer or Play failed.
bool buffer_play(const VOICE& voice);
// Answers 1 when the whole range is locked, possibly in two regions, else 0;
// a success that is not usable has been unlocked again.
int32_t buffer_lock_region(const VOICE& voice, uint32_t offset, uint32_t count,
                           BUFFER_REGIONS* regions);
void buffer_unlock_region(const VOICE& voice, const BUFFER_REGIONS* regions);
void release_buffers(const VOICE& voice);

enum class BUFFER_CREATION { created, no_buffer, no_3d_interface };

// Makes the voice's streaming buffer in the given format and its 3D
// interface, keeping what it gets in the record; on a failure the caller
// releases what was kept.
BUFFER_CREATION create_buffers(const VOICE& voice, IDirectSound* direct_sound,
                               const WAVEFORMATEX& format);
