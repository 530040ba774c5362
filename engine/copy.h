#pragma once

#include <cstdint>

// Copies count bytes between two regions that do not overlap, exactly as
// memcpy does, in the way chosen for this processor: the refills' copy, most
// of what a tick costs.
void copy_bytes(void* to, const void* from, uint32_t count);

// Copies count bytes into memory that another thread reads, a DirectSound
// buffer: exactly the bytes copy_bytes writes, but, where the processor has
// SSE2, stored past this core's cache, so that the lines the mixer holds are
// not pulled here only to be sent back. Its stores are ordered with later
// ones only by buffer_writes_done, which is due before the buffer is handed
// back (Unlock).
void copy_into_buffer(void* to, const void* from, uint32_t count);
void buffer_writes_done();

// Chooses the way once, before the first timer runs; until then, and where
// nothing faster is known, copy_bytes is the C runtime's memcpy.
void choose_copy();

// Each way by itself, for tests. The string moves exist on x86 only;
// elsewhere they are memcpy.
void copy_with_library(void* to, const void* from, uint32_t count);
void copy_with_string_moves(void* to, const void* from, uint32_t count);
// Streaming stores for the aligned middle (then a fence), the plain copy for
// the ends; the plain copy where SSE2 is not built in.
void copy_with_streaming_stores(void* to, const void* from, uint32_t count);
// The processor reports fast string moves (ERMSB or FSRM).
bool string_moves_are_fast();
