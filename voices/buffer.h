#pragma once

#include <cstdint>

#include "voices/sample.h"

// Operations on a voice's DirectSound buffer. None calls DirectSound when the
// voice has no buffer; each brackets its calls with ds_lock.

struct BUFFER_REGIONS {
    void* first;
    DWORD first_length;
    void* second;
    DWORD second_length;
};

uint8_t silence_byte(int32_t bytes_per_sample);

void buffer_stop(SAMPLE3D* sample);
void buffer_rewind(SAMPLE3D* sample);
void buffer_silence(SAMPLE3D* sample);
void buffer_reset(SAMPLE3D* sample);
// False when there is no buffer or Play failed.
bool buffer_play(SAMPLE3D* sample);
// Answers 1 when the whole range is locked, else 0.
int32_t buffer_lock_region(SAMPLE3D* sample, uint32_t offset, uint32_t count,
                           BUFFER_REGIONS* regions);
void buffer_unlock_region(SAMPLE3D* sample, const BUFFER_REGIONS* regions);
void release_buffers(SAMPLE3D* sample);
