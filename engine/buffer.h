#pragma once

#include <cstdint>

#include "engine/records.h"
#include "host/directsound.h"
#include "host/ds_calls.h"

// Operations on a voice's DirectSound buffer. None calls DirectSound when the
// voice has no buffer; each brackets its calls with a ds_guard.

uint8_t silence_byte(int32_t bytes_per_sample);

void buffer_stop(SAMPLE3D* sample);
void buffer_rewind(SAMPLE3D* sample);
void buffer_silence(SAMPLE3D* sample);
void buffer_reset(SAMPLE3D* sample);
// False when there is no buffer or Play failed.
bool buffer_play(SAMPLE3D* sample);
// Answers 1 when the whole range is locked, possibly in two regions, else 0;
// a success that is not usable has been unlocked again.
int32_t buffer_lock_region(SAMPLE3D* sample, uint32_t offset, uint32_t count,
                           BUFFER_REGIONS* regions);
void buffer_unlock_region(SAMPLE3D* sample, const BUFFER_REGIONS* regions);
void release_buffers(SAMPLE3D* sample);

enum class BUFFER_CREATION { created, no_buffer, no_3d_interface };

// Makes the voice's streaming buffer in the given format and its 3D
// interface, keeping what it gets in the record; on a failure the caller
// releases what was kept.
BUFFER_CREATION create_buffers(SAMPLE3D* sample, IDirectSound* direct_sound,
                               const WAVEFORMATEX& format);
