#pragma once

// The fault-injecting DirectSound stand-in (fault_dsound.dll), a test tool:
// the host loads it in place of the system's library when VYR32_DSOUND
// names it. It loads the system's dsound.dll, wraps every object that
// library hands out in method tables of its own that forward each call, and
// makes chosen calls fail as a script says.
//
// The script: FAULT_DSOUND_SCRIPT names a file, or FAULT_DSOUND_FAULTS holds
// the text itself (lines may then be separated by ';'). One fault per line,
// '#' starts a comment:
//
//   lost    buffer=N [after=MS] [calls=C | ms=T] [restore=ok|fails]
//       Lock and Unlock answer DSERR_BUFFERLOST. The loss lasts while the
//       burst does (C lost answers, or T ms), and after it until a Restore;
//       Restore answers DSERR_BUFFERLOST while the burst lasts and DS_OK
//       after it, which ends the loss; restore=fails: for good. Without
//       calls or ms the burst never ends.
//   play    buffer=N [after=MS] [calls=C | ms=T]   Play answers DSERR_GENERIC
//   cursor  buffer=N [after=MS] [calls=C | ms=T]   GetCurrentPosition does
//   create  buffer=N [null]
//       the N-th secondary CreateSoundBuffer answers DSERR_OUTOFMEMORY, or
//       with null DS_OK without a buffer
//   query3d buffer=N                                the 3D QueryInterface of
//       the N-th secondary buffer answers E_NOINTERFACE
//   log [all]
//       the report lists the calls that set something (all: every call but
//       QueryInterface, AddRef and Release), with their values and results
//
// buffer=N is the N-th secondary buffer the process asks for, counting those
// it was refused; after=MS starts the fault that long after that buffer's
// first Play (without it the fault holds from the buffer's creation).
//
// The report, FAULT_DSOUND_REPORT, is written at each final release of a
// DirectSound object and again at process detach (the last word):
//   written release|detach
//   clock MS                     timeGetTime when written
//   wrapped KIND=COUNT ...       objects wrapped, by kind
//   live COUNT                   objects still referenced
//   live-object KIND#N refs=R    one line each
//   late-calls COUNT             calls on an object already released
//   injected KIND=COUNT ...      fault answers given, by kind
//   buffer N created=MS played=MS first-fault=MS last-fault=MS
//   log MS NAME#N Method(values) -> result

#include <cstdint>

#include "host/directsound.h"

namespace fault_dsound {

constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
// What a call on an object already released answers (it is not forwarded).
constexpr HRESULT CALL_AFTER_RELEASE = static_cast<HRESULT>(0x8000FFFFu);

} // namespace fault_dsound
