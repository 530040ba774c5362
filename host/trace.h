#pragma once

#include <cstdint>

#include "host/directsound.h"

// The provider's trace: one line for each thing that tells a game team why a
// voice went silent or ended early (a DirectSound call that failed, an
// answer refused, a lost buffer restored, a voice given up, an entry
// refused, a value kept from DirectSound), written through
// OutputDebugStringA, where a debugger shows it, while the environment
// variable SORVANE_TRACE is set to anything but an off word: empty, zeros, or
// "false", "no", "off" or "disabled" in any case, with blanks around.
// Each line is made on the caller's stack: nothing is allocated, and the
// entries' threads and the timer thread may trace at once.

// What a line is about: a voice's slot (0 to 63), or one of these.
constexpr int32_t TRACE_PROVIDER = -1; // DirectSound itself, the provider
constexpr int32_t TRACE_LISTENER = -2; // the listener's vectors

// Reads the switch; activation calls it, while no timer runs, so the flag
// needs no sharing: every other reader is an entry under the host mutex, or
// a timer started after it.
void trace_read_switch();

// A call answered a failure code (a buffer still lost after the repeats
// among them), or a success without the object it was to make.
void trace_failed(int32_t subject, const char* call, HRESULT result);
void trace_no_object(int32_t subject, const char* call, HRESULT result);
// A Lock answered success with regions that do not describe count bytes.
void trace_lock_refused(int32_t subject, DWORD count, HRESULT result, const void* first,
                        DWORD first_length, const void* second, DWORD second_length);
// GetCurrentPosition answered a cursor outside the buffer.
void trace_cursor_refused(int32_t subject, DWORD cursor, DWORD buffer_bytes);
// A call found the buffer lost, and Restore answered result.
void trace_restored(int32_t subject, const char* call, HRESULT restore_result);
// The streaming gave a voice up: DirectSound took none of its data for ms.
void trace_given_up(int32_t subject, uint32_t ms);
// An entry refused the host's call, saying text to it.
void trace_refused(const char* entry, const char* text);
// A call was left out because a value DirectSound would have received, of
// the count given, is not finite.
void trace_left_out(int32_t subject, const char* call, const float* values, int count);

// What is written instead of a line whose making ran past the line's buffer,
// which the guard behind the buffer catches: a fault of the provider's own,
// which the tests check never happens.
constexpr char TRACE_OVERRUN_LINE[] = "sorvane: a trace line ran past its buffer";
