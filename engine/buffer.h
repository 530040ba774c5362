#pragma once

#include <cstdint>

#include "engine/held_voice.h"
#include "engine/records.h"
#include "engine/service_timers.h"
#include "host/directsound.h"
#include "host/ds_calls.h"

// Operations on a voice's DirectSound buffer, each made with the voice held.
// None calls DirectSound when the voice has no buffer; each brackets its
// calls with a ds_guard.

uint8_t silence_byte(int32_t bytes_per_sample);

void buffer_stop(const HELD_VOICE& held);
void buffer_rewind(const HELD_VOICE& held);
void buffer_silence(const HELD_VOICE& held);
void buffer_reset(const HELD_VOICE& held);
// False when there is no buffer or Play failed; the voice counts as freshly
// started either way, if it has a buffer.
bool buffer_play(const HELD_VOICE& held);
// Answers 1 when the whole range is locked, possibly in two regions, else 0;
// a success that is not usable has been unlocked again.
int32_t buffer_lock_region(const HELD_VOICE& held, uint32_t offset, uint32_t count,
                           BUFFER_REGIONS* regions);
void buffer_unlock_region(const HELD_VOICE& held, const BUFFER_REGIONS* regions);
// Gives the 3D interface back, then the buffer, and leaves the record
// without either.
void release_buffers(const HELD_VOICE& held);
// The same for deactivation, which holds no voice but has stopped both
// services: no refill and no move can reach the buffers.
void release_buffers(const VOICE& voice, const TIMERS_STOPPED& stopped);

enum class BUFFER_CREATION { created, no_buffer, no_3d_interface };

// Makes the voice's streaming buffer in the given format and its 3D
// interface, keeping what it gets in the record; on a failure the caller
// releases what was kept.
BUFFER_CREATION create_buffers(const HELD_VOICE& held, IDirectSound* direct_sound,
                               const WAVEFORMATEX& format);
