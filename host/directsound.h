/*
 * Lets the provider call DirectSound through COM method tables laid out by hand as plain structs
 * of function pointers. A call goes from the interface pointer to its vtbl and then to a slot, and
 * passes the interface pointer again as the first argument, as in buffer->vtbl->Stop(buffer). A
 * slot is found by its place in the table and not by its name, so order, signatures and calling
 * convention must agree with the system library's. That library also reads the data structures, so
 * their layout is just as fixed; static_asserts hold the sizes of three of them.
 */
#pragma once

#include <cstdint>

#include "host/call.h"

// The DirectSound 7 binary interface as this provider uses it, declared from
// the published COM layout: an interface pointer points at an object whose
// first word is its method table; every method takes the interface pointer
// first. Method tables are complete and in the published order, including the
// slots the provider never calls.

using HRESULT = int32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using D3DVALUE = float;

// An HRESULT carries failure in its sign bit, so a test for < 0 separates failures from successes.
// A positive code is a success too, which is why some callers compare with DS_OK exactly.
constexpr HRESULT DS_OK = 0;
// The top bit of 0x88780096 is set, so as a signed 32-bit value it is negative and a < 0 test
// counts it as a failure. Restore brings a lost buffer's memory back, but not the sound that was
// in it.
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);

// 4 + 2 + 2 + 8 bytes, with no padding at natural alignment. The library reads it through a
// pointer, so the fields cannot be reordered.
struct GUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

// The getters fill one of these in; the setters take the three components as separate floats
// instead.
struct D3DVECTOR {
    D3DVALUE x;
    D3DVALUE y;
    D3DVALUE z;
};

#pragma pack(push, 1)
// The fields add up to 2 + 2 + 4 + 4 + 2 + 2 + 2 = 18 bytes. Without the one-byte packing around
// it, the alignment of the 32-bit fields would round the size up to 20.
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    // For PCM this is nSamplesPerSec * nBlockAlign: 22050 Hz with 4-byte frames gives 88200.
    uint32_t nAvgBytesPerSec;
    // Bytes in one sample across the channels; for PCM nChannels * wBitsPerSample / 8, so 16-bit
    // stereo gives 4.
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    // Counts extra format bytes that follow the structure; plain PCM has none.
    uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX has no padding");

// Four DWORDs, a pointer and a GUID: 16 + 4 + 16 = 36 bytes on 32-bit, but 16 + 8 + 16 = 40 where
// pointers have 8 bytes. The format is pointed at and not held here, so copying a description
// still shares the one WAVEFORMATEX.
struct DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;
    GUID guid3DAlgorithm;
};
// The description's size with guid3DAlgorithm, as 32-bit DirectSound counts
// it; what a description's dwSize says on every platform.
constexpr DWORD DSBUFFERDESC_BYTES = 36;
// The first half is true wherever pointers are not 4 bytes wide, so the size is checked on 32-bit
// builds alone.
static_assert(sizeof(void*) != 4 || sizeof(DSBUFFERDESC) == DSBUFFERDESC_BYTES,
              "DSBUFFERDESC is 36 bytes on 32-bit");

constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Buffer capabilities are single bits to be ORed into dwFlags: static, software and 3D together
// are 0x2 | 0x8 | 0x10 = 0x1A.
constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
// A buffer must be created with this bit before it can be asked for its IDirectSound3DBuffer
// interface.
constexpr DWORD DSBCAPS_CTRL3D = 0x10;
// SetFrequency works on a buffer made with this bit; SetVolume needs DSBCAPS_CTRLVOLUME in the
// same way.
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
// Keeps the buffer audible when another application has the focus.
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
// Silences a 3D buffer beyond its maximum distance, where it would otherwise stay at the level it
// has reached there.
constexpr DWORD DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000;

// Playback wraps from the end of the buffer to its start until Stop is called.
constexpr DWORD DSBPLAY_LOOPING = 1;
constexpr DWORD DSSCL_PRIORITY = 2;
// The apply argument of the 3D setters. An immediate setting takes effect with its own call; a
// deferred one waits for the listener's CommitDeferredSettings, so that several changes can take
// effect together.
constexpr DWORD DS3D_IMMEDIATE = 0;
constexpr DWORD DS3D_DEFERRED = 1;

// Speaker configurations are plain numbers and not bits: quad, 3, is not a mix of 1 and 2.
constexpr DWORD DSSPEAKER_HEADPHONE = 1;
constexpr DWORD DSSPEAKER_QUAD = 3;
constexpr DWORD DSSPEAKER_STEREO = 4;
constexpr DWORD DSSPEAKER_SURROUND = 5;

// The four interface identifiers differ in their first word alone, 0x279AFA83 to 0x279AFA86, so a
// slip in one digit names another interface. As inline constexpr objects they have one address
// program-wide, which can be passed as const GUID*.
inline constexpr GUID IID_IDirectSound = {
    0x279AFA83, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSound3DListener = {
    0x279AFA84, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSoundBuffer = {
    0x279AFA85, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
inline constexpr GUID IID_IDirectSound3DBuffer = {
    0x279AFA86, 0x4981, 0x11CE, {0xA5, 0x21, 0x00, 0x20, 0xAF, 0x0B, 0xE5, 0x60}};
// Selects plain left and right panning for 3D sound in place of head-related filtering.
inline constexpr GUID DS3DALG_NO_VIRTUALIZATION = {
    0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};

// Declared ahead because the method tables name these types in their parameters before the types
// are defined.
struct IUnknown;
struct IDirectSound;
struct IDirectSoundBuffer;
struct IDirectSound3DListener;
struct IDirectSound3DBuffer;

// The three slots that begin every COM method table. A successful QueryInterface adds a reference,
// which its caller must give back with Release.
struct IUnknownVtbl {
    HRESULT(HOST_CALL* QueryInterface)(IUnknown* self, const GUID* iid, void** out);
    uint32_t(HOST_CALL* AddRef)(IUnknown* self);
    uint32_t(HOST_CALL* Release)(IUnknown* self);
};
struct IUnknown {
    const IUnknownVtbl* vtbl;
};

// The slots below repeat the IUnknown ones with their own self type, since these structs do not
// inherit. CreateSoundBuffer is therefore slot 3, at byte 12 of a 32-bit table; a slot added or
// dropped above it would send the call to another method.
struct IDirectSoundVtbl {
    HRESULT(HOST_CALL* QueryInterface)(IDirectSound* self, const GUID* iid, void** out);
    uint32_t(HOST_CALL* AddRef)(IDirectSound* self);
    uint32_t(HOST_CALL* Release)(IDirectSound* self);
    HRESULT(HOST_CALL* CreateSoundBuffer)
    (IDirectSound* self, const DSBUFFERDESC* desc, IDirectSoundBuffer** out, IUnknown* outer);
    HRESULT(HOST_CALL* GetCaps)(IDirectSound* self, void* caps);
    HRESULT(HOST_CALL* DuplicateSoundBuffer)
    (IDirectSound* self, IDirectSoundBuffer* original, IDirectSoundBuffer** out);
    HRESULT(HOST_CALL* SetCooperativeLevel)(IDirectSound* self, void* window, DWORD level);
    HRESULT(HOST_CALL* Compact)(IDirectSound* self);
    HRESULT(HOST_CALL* GetSpeakerConfig)(IDirectSound* self, DWORD* config);
    HRESULT(HOST_CALL* SetSpeakerConfig)(IDirectSound* self, DWORD config);
    HRESULT(HOST_CALL* Initialize)(IDirectSound* self, const GUID* device);
};
struct IDirectSound {
    const IDirectSoundVtbl* vtbl;
};

struct IDirectSoundBufferVtbl {
    HRESULT(HOST_CALL* QueryInterface)(IDirectSoundBuffer* self, const GUID* iid, void** out);
    uint32_t(HOST_CALL* AddRef)(IDirectSoundBuffer* self);
    uint32_t(HOST_CALL* Release)(IDirectSoundBuffer* self);
    HRESULT(HOST_CALL* GetCaps)(IDirectSoundBuffer* self, void* caps);
    HRESULT(HOST_CALL* GetCurrentPosition)(IDirectSoundBuffer* self, DWORD* play, DWORD* write);
    HRESULT(HOST_CALL* GetFormat)
    (IDirectSoundBuffer* self, WAVEFORMATEX* format, DWORD size, DWORD* written);
    HRESULT(HOST_CALL* GetVolume)(IDirectSoundBuffer* self, LONG* volume);
    HRESULT(HOST_CALL* GetPan)(IDirectSoundBuffer* self, LONG* pan);
    HRESULT(HOST_CALL* GetFrequency)(IDirectSoundBuffer* self, DWORD* frequency);
    HRESULT(HOST_CALL* GetStatus)(IDirectSoundBuffer* self, DWORD* status);
    HRESULT(HOST_CALL* Initialize)
    (IDirectSoundBuffer* self, IDirectSound* ds, const DSBUFFERDESC* desc);
    // A buffer is circular, so a request that passes its end comes back in two regions: 400 bytes
    // at offset 800 of a 1000-byte buffer give 200 at the end and 200 from the start. Unlock takes
    // the same two pointers back.
    HRESULT(HOST_CALL* Lock)
    (IDirectSoundBuffer* self, DWORD offset, DWORD bytes, void** first, DWORD* first_length,
     void** second, DWORD* second_length, DWORD flags);
    HRESULT(HOST_CALL* Play)(IDirectSoundBuffer* self, DWORD reserved, DWORD priority, DWORD flags);
    HRESULT(HOST_CALL* SetCurrentPosition)(IDirectSoundBuffer* self, DWORD position);
    HRESULT(HOST_CALL* SetFormat)(IDirectSoundBuffer* self, const WAVEFORMATEX* format);
    // In hundredths of a decibel: 0 is the buffer's full level and negative values are quieter.
    HRESULT(HOST_CALL* SetVolume)(IDirectSoundBuffer* self, LONG volume);
    HRESULT(HOST_CALL* SetPan)(IDirectSoundBuffer* self, LONG pan);
    HRESULT(HOST_CALL* SetFrequency)(IDirectSoundBuffer* self, DWORD frequency);
    HRESULT(HOST_CALL* Stop)(IDirectSoundBuffer* self);
    HRESULT(HOST_CALL* Unlock)
    (IDirectSoundBuffer* self, void* first, DWORD first_length, void* second, DWORD second_length);
    HRESULT(HOST_CALL* Restore)(IDirectSoundBuffer* self);
};
struct IDirectSoundBuffer {
    const IDirectSoundBufferVtbl* vtbl;
};

// Obtained from the primary buffer by QueryInterface. The setters end in an apply argument,
// DS3D_IMMEDIATE or DS3D_DEFERRED.
struct IDirectSound3DListenerVtbl {
    HRESULT(HOST_CALL* QueryInterface)(IDirectSound3DListener* self, const GUID* iid, void** out);
    uint32_t(HOST_CALL* AddRef)(IDirectSound3DListener* self);
    uint32_t(HOST_CALL* Release)(IDirectSound3DListener* self);
    HRESULT(HOST_CALL* GetAllParameters)(IDirectSound3DListener* self, void* parameters);
    HRESULT(HOST_CALL* GetDistanceFactor)(IDirectSound3DListener* self, D3DVALUE* factor);
    HRESULT(HOST_CALL* GetDopplerFactor)(IDirectSound3DListener* self, D3DVALUE* factor);
    HRESULT(HOST_CALL* GetOrientation)
    (IDirectSound3DListener* self, D3DVECTOR* front, D3DVECTOR* top);
    HRESULT(HOST_CALL* GetPosition)(IDirectSound3DListener* self, D3DVECTOR* position);
    HRESULT(HOST_CALL* GetRolloffFactor)(IDirectSound3DListener* self, D3DVALUE* factor);
    HRESULT(HOST_CALL* GetVelocity)(IDirectSound3DListener* self, D3DVECTOR* velocity);
    HRESULT(HOST_CALL* SetAllParameters)
    (IDirectSound3DListener* self, const void* parameters, DWORD apply);
    HRESULT(HOST_CALL* SetDistanceFactor)
    (IDirectSound3DListener* self, D3DVALUE factor, DWORD apply);
    HRESULT(HOST_CALL* SetDopplerFactor)
    (IDirectSound3DListener* self, D3DVALUE factor, DWORD apply);
    HRESULT(HOST_CALL* SetOrientation)
    (IDirectSound3DListener* self, D3DVALUE front_x, D3DVALUE front_y, D3DVALUE front_z,
     D3DVALUE top_x, D3DVALUE top_y, D3DVALUE top_z, DWORD apply);
    HRESULT(HOST_CALL* SetPosition)
    (IDirectSound3DListener* self, D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply);
    HRESULT(HOST_CALL* SetRolloffFactor)
    (IDirectSound3DListener* self, D3DVALUE factor, DWORD apply);
    HRESULT(HOST_CALL* SetVelocity)
    (IDirectSound3DListener* self, D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply);
    // Applies the deferred settings of the 3D buffers as well as the listener's own.
    HRESULT(HOST_CALL* CommitDeferredSettings)(IDirectSound3DListener* self);
};
struct IDirectSound3DListener {
    const IDirectSound3DListenerVtbl* vtbl;
};

// Obtained from a sound buffer by QueryInterface and counted as a reference of its own, so it
// needs its own Release.
struct IDirectSound3DBufferVtbl {
    HRESULT(HOST_CALL* QueryInterface)(IDirectSound3DBuffer* self, const GUID* iid, void** out);
    uint32_t(HOST_CALL* AddRef)(IDirectSound3DBuffer* self);
    uint32_t(HOST_CALL* Release)(IDirectSound3DBuffer* self);
    HRESULT(HOST_CALL* GetAllParameters)(IDirectSound3DBuffer* self, void* parameters);
    HRESULT(HOST_CALL* GetConeAngles)(IDirectSound3DBuffer* self, DWORD* inside, DWORD* outside);
    HRESULT(HOST_CALL* GetConeOrientation)(IDirectSound3DBuffer* self, D3DVECTOR* orientation);
    HRESULT(HOST_CALL* GetConeOutsideVolume)(IDirectSound3DBuffer* self, LONG* volume);
    HRESULT(HOST_CALL* GetMaxDistance)(IDirectSound3DBuffer* self, D3DVALUE* distance);
    HRESULT(HOST_CALL* GetMinDistance)(IDirectSound3DBuffer* self, D3DVALUE* distance);
    HRESULT(HOST_CALL* GetMode)(IDirectSound3DBuffer* self, DWORD* mode);
    HRESULT(HOST_CALL* GetPosition)(IDirectSound3DBuffer* self, D3DVECTOR* position);
    HRESULT(HOST_CALL* GetVelocity)(IDirectSound3DBuffer* self, D3DVECTOR* velocity);
    HRESULT(HOST_CALL* SetAllParameters)
    (IDirectSound3DBuffer* self, const void* parameters, DWORD apply);
    HRESULT(HOST_CALL* SetConeAngles)
    (IDirectSound3DBuffer* self, DWORD inside, DWORD outside, DWORD apply);
    HRESULT(HOST_CALL* SetConeOrientation)
    (IDirectSound3DBuffer* self, D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply);
    HRESULT(HOST_CALL* SetConeOutsideVolume)(IDirectSound3DBuffer* self, LONG volume, DWORD apply);
    HRESULT(HOST_CALL* SetMaxDistance)(IDirectSound3DBuffer* self, D3DVALUE distance, DWORD apply);
    HRESULT(HOST_CALL* SetMinDistance)(IDirectSound3DBuffer* self, D3DVALUE distance, DWORD apply);
    HRESULT(HOST_CALL* SetMode)(IDirectSound3DBuffer* self, DWORD mode, DWORD apply);
    HRESULT(HOST_CALL* SetPosition)
    (IDirectSound3DBuffer* self, D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply);
    HRESULT(HOST_CALL* SetVelocity)
    (IDirectSound3DBuffer* self, D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply);
};
struct IDirectSound3DBuffer {
    const IDirectSound3DBufferVtbl* vtbl;
};

// The system library's factory, loaded at run time by whoever owns the output.
using DIRECTSOUNDCREATE = HRESULT(HOST_CALL*)(const GUID* device, IDirectSound** out,
                                              IUnknown* outer);
