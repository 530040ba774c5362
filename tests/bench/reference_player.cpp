// The yardstick for the whole-path benchmark: plays the 64 sounds of the
// scene through the system's DirectSound directly, each written whole into a
// static 3D buffer made and set up as the provider makes and sets up its
// voice buffers, on an output opened as the stand-in host opens it. What it
// costs is DirectSound's own mixing of 64 3D voices.
//
// Prints one line: the CPU time of this process while the sounds play.
//
//     reference_player [seconds] [ring]
//
// With `ring`, each buffer is instead as large as a voice buffer, holds the
// sound's first 32768 bytes and plays looping: the mixer then reads from as
// little memory as it does behind the provider, so what remains between the
// two is the streaming itself.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/directsound.h"
#include "host/wave_format.h"
#include "tests/bench/process_clock.h"
#include "tests/bench/whole_path_scene.h"

extern "C" {
void* HOST_CALL LoadLibraryA(const char* name);
void* HOST_CALL GetProcAddress(void* module, const char* name);
void HOST_CALL Sleep(uint32_t milliseconds);
}

namespace {

constexpr DWORD DSBSTATUS_PLAYING = 1;

// The provider's voice buffer description, made static and sized to the sound.
constexpr DWORD VOICE_FLAGS = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                              DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;

int fail(const char* what, HRESULT result) {
    std::fprintf(stderr, "reference_player: %s failed (0x%08X)\n", what,
                 static_cast<unsigned>(result));
    return 1;
}

struct Voice {
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSound3DBuffer* buffer_3d = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    const uint32_t seconds =
        argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : SCENE_SECONDS;
    const bool ring = argc > 2 && std::strcmp(argv[2], "ring") == 0;
    const DWORD buffer_bytes = ring ? SCENE_VOICE_BUFFER_BYTES : SCENE_BYTES;

    void* library = LoadLibraryA("dsound.dll");
    auto create =
        library == nullptr
            ? nullptr
            : reinterpret_cast<DIRECTSOUNDCREATE>(GetProcAddress(library, "DirectSoundCreate"));
    if (create == nullptr) {
        std::fprintf(stderr, "reference_player: no DirectSoundCreate in dsound.dll\n");
        return 1;
    }
    IDirectSound* ds = nullptr;
    HRESULT r = create(nullptr, &ds, nullptr);
    if (r < 0 || ds == nullptr) {
        return fail("DirectSoundCreate", r);
    }
    r = ds->vtbl->SetCooperativeLevel(ds, nullptr, DSSCL_PRIORITY);
    if (r < 0) {
        return fail("SetCooperativeLevel", r);
    }

    // The output as the stand-in host opens it: 44100 Hz, 16-bit stereo.
    DSBUFFERDESC primary_desc{
        DSBUFFERDESC_BYTES, DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, 0, nullptr, {}};
    IDirectSoundBuffer* primary = nullptr;
    r = ds->vtbl->CreateSoundBuffer(ds, &primary_desc, &primary, nullptr);
    if (r < 0) {
        return fail("CreateSoundBuffer (primary)", r);
    }
    WAVEFORMATEX output = pcm_format(2, 16, 44100);
    primary->vtbl->SetFormat(primary, &output);
    IDirectSound3DListener* listener = nullptr;
    r = primary->vtbl->QueryInterface(primary, &IID_IDirectSound3DListener,
                                      reinterpret_cast<void**>(&listener));
    if (r < 0) {
        return fail("QueryInterface (listener)", r);
    }
    listener->vtbl->SetPosition(listener, 0, 0, 0, DS3D_IMMEDIATE);
    listener->vtbl->SetOrientation(listener, 0, 0, 1, 0, 1, 0, DS3D_IMMEDIATE);
    listener->vtbl->SetVelocity(listener, 0, 0, 0, DS3D_IMMEDIATE);

    std::vector<int16_t> sound(SCENE_SAMPLES);
    WAVEFORMATEX format = pcm_format(1, 16, SCENE_RATE);
    Voice voices[SCENE_VOICES];
    for (int v = 0; v < SCENE_VOICES; ++v) {
        Voice& voice = voices[v];
        DSBUFFERDESC desc{
            DSBUFFERDESC_BYTES,       VOICE_FLAGS | DSBCAPS_STATIC, buffer_bytes, 0, &format,
            DS3DALG_NO_VIRTUALIZATION};
        r = ds->vtbl->CreateSoundBuffer(ds, &desc, &voice.buffer, nullptr);
        if (r < 0) {
            return fail("CreateSoundBuffer (voice)", r);
        }
        scene_sound(v, sound.data());
        void* first = nullptr;
        void* second = nullptr;
        DWORD first_length = 0, second_length = 0;
        r = voice.buffer->vtbl->Lock(voice.buffer, 0, buffer_bytes, &first, &first_length, &second,
                                     &second_length, 0);
        if (r != DS_OK || first_length != buffer_bytes) {
            return fail("Lock", r);
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(sound.data());
        std::copy(bytes, bytes + buffer_bytes, static_cast<uint8_t*>(first));
        voice.buffer->vtbl->Unlock(voice.buffer, first, first_length, second, second_length);

        r = voice.buffer->vtbl->QueryInterface(voice.buffer, &IID_IDirectSound3DBuffer,
                                               reinterpret_cast<void**>(&voice.buffer_3d));
        if (r < 0) {
            return fail("QueryInterface (3D buffer)", r);
        }
        // What the provider gives every voice when its data is bound.
        IDirectSound3DBuffer* b3 = voice.buffer_3d;
        b3->vtbl->SetMaxDistance(b3, 200.0f, DS3D_DEFERRED);
        b3->vtbl->SetMinDistance(b3, 1.0f, DS3D_DEFERRED);
        listener->vtbl->CommitDeferredSettings(listener);
        voice.buffer->vtbl->SetVolume(voice.buffer, 0);
        b3->vtbl->SetConeOrientation(b3, 0, 0, 1, DS3D_IMMEDIATE);
        b3->vtbl->SetVelocity(b3, 0, 0, 0, DS3D_IMMEDIATE);
        b3->vtbl->SetConeAngles(b3, 360, 360, DS3D_DEFERRED);
        b3->vtbl->SetConeOutsideVolume(b3, 0, DS3D_DEFERRED);
        listener->vtbl->CommitDeferredSettings(listener);
        float x = 0, y = 0, z = 0;
        scene_position(v, &x, &y, &z);
        b3->vtbl->SetPosition(b3, x, y, z, DS3D_IMMEDIATE);
    }

    const CpuTimes before = cpu_now();
    const double started = wall_ms();
    for (Voice& voice : voices) {
        voice.buffer->vtbl->Play(voice.buffer, 0, 0, ring ? DSBPLAY_LOOPING : 0);
    }
    Sleep(seconds * 1000);
    const CpuTimes after = cpu_now();
    const double elapsed = wall_ms() - started;

    int playing = 0;
    for (Voice& voice : voices) {
        DWORD status = 0;
        voice.buffer->vtbl->GetStatus(voice.buffer, &status);
        playing += (status & DSBSTATUS_PLAYING) != 0 ? 1 : 0;
        voice.buffer->vtbl->Stop(voice.buffer);
        voice.buffer_3d->vtbl->Release(voice.buffer_3d);
        voice.buffer->vtbl->Release(voice.buffer);
    }
    listener->vtbl->Release(listener);
    primary->vtbl->Release(primary);
    ds->vtbl->Release(ds);

    std::printf("reference%s voices=%d playing_at_end=%d wall_ms=%.0f user_ms=%.1f kernel_ms=%.1f "
                "cpu_ms=%.1f\n",
                ring ? "_ring" : "", SCENE_VOICES, playing, elapsed, after.user_ms - before.user_ms,
                after.kernel_ms - before.kernel_ms,
                (after.user_ms - before.user_ms) + (after.kernel_ms - before.kernel_ms));
    return 0;
}
