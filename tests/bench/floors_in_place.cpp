// The provider's streaming against its floors, in one process under Wine on
// the stand-in host's timer thread, timed alike by vyr32_time_timers:
//  - the provider, streaming n voices of 32 KiB buffers;
//  - the call floor: only what streaming a voice requires, per voice per
//    tick: GetCurrentPosition inside the DirectSound bracket (preference 18
//    read at both ends, the global lock taken while it asks), and when a
//    half is due a bracketed Lock, the half copied with the provider's own
//    copy routine and a bracketed Unlock; beside it the position service's
//    wakes, ten a second, with nothing to move (no voice asks for it);
//  - a game's own streamer: the same DirectSound calls on the same buffers
//    without the host's lock, copying with the C runtime's memcpy;
//  - the memcpy floor: the same bytes copied into private memory.
// Those on the timer thread take turns within each series, a different
// one first each series, so that drift in the machine's load falls on all
// alike; only the timers of the one being measured run meanwhile.
//
//     floors_in_place series phase_ms rate provider.dll voices...
//
// Prints one line per series and voice count, the figures in microseconds
// per voice-second.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/copy.h"
#include "host/directsound.h"
#include "host/host_library.h"
#include "host/wave_format.h"
#include "sorvane/provider.h"
#include "tests/bench/copy_floor.h"
#include "tests/bench/in_place_host.h"
#include "tests/bench/process_clock.h"
#include "tests/bench/whole_path_scene.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

extern "C" {
void HOST_CALL Sleep(uint32_t milliseconds);
}

namespace {

using Api = vyr32::ProviderEntries;

constexpr uint32_t BUFFER_BYTES = SCENE_VOICE_BUFFER_BYTES;
constexpr uint32_t HALF = BUFFER_BYTES / 2;
constexpr uint32_t TICKS_PER_SECOND = 20;   // the provider's streaming timer
constexpr uint32_t WAKE_PERIOD_US = 100000; // the provider's position service
constexpr uint32_t SETTLE_MS = 100;         // after a start, before timing
// The provider's voice buffer description.
constexpr DWORD VOICE_FLAGS = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                              DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;

enum class PROGRAM { provider, call_floor, game };
constexpr int PROGRAMS = 3;

struct FloorVoice {
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSound3DBuffer* buffer_3d = nullptr;
    const uint8_t* sound = nullptr;
    uint32_t offset = 0;
    uint32_t last = 0;
};

// Read by the floor's timer; written only while it is stopped.
std::vector<FloorVoice> floor_voices;
int floor_count = 0;
bool floor_bracket = false;
CopyFunction floor_copy = nullptr;
uint32_t sound_bytes = 0;

void* __cdecl provider_copy(void* to, const void* from, size_t bytes) {
    copy_bytes(to, from, static_cast<uint32_t>(bytes));
    return to;
}

// As the provider's ds_guard does it.
void bracket_begin() {
    if (floor_bracket && ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_lock();
    }
}
void bracket_end() {
    if (floor_bracket && ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_unlock();
    }
}

void HOST_CALL floor_tick(uint32_t) {
    for (int v = 0; v < floor_count; ++v) {
        FloorVoice& voice = floor_voices[static_cast<size_t>(v)];
        IDirectSoundBuffer* b = voice.buffer;
        DWORD play = 0, write = 0;
        bracket_begin();
        const HRESULT read = b->vtbl->GetCurrentPosition(b, &play, &write);
        bracket_end();
        if (read != DS_OK) {
            continue;
        }
        // The provider's rule: a half is due when the cursor has left it.
        const bool crossed = play < voice.last || (play > HALF && voice.last <= HALF);
        voice.last = play;
        if (!crossed) {
            continue;
        }
        const DWORD half = play > HALF ? 0 : HALF;
        void* first = nullptr;
        void* second = nullptr;
        DWORD first_length = 0, second_length = 0;
        bracket_begin();
        const HRESULT locked =
            b->vtbl->Lock(b, half, HALF, &first, &first_length, &second, &second_length, 0);
        bracket_end();
        if (locked != DS_OK) {
            continue;
        }
        if (voice.offset + HALF > sound_bytes) {
            voice.offset = 0;
        }
        floor_copy(first, voice.sound + voice.offset, first_length);
        if (second_length != 0) {
            floor_copy(second, voice.sound + voice.offset + first_length, second_length);
        }
        voice.offset += HALF;
        bracket_begin();
        b->vtbl->Unlock(b, first, first_length, second, second_length);
        bracket_end();
    }
}

// The position service's wake with no voice to move.
void HOST_CALL floor_wake(uint32_t) {}

int fail(const char* what) {
    return host_failure("floors_in_place", what);
}

struct Timers {
    uint32_t provider_last = 0; // the provider's are 1 to this
    uint32_t tick = 0;
    uint32_t wake = 0;

    void provider(bool on) {
        for (uint32_t h = 1; h <= provider_last; ++h) {
            on ? ZOR_start_timer(h) : ZOR_stop_timer(h);
        }
    }
    void floor(bool on) {
        for (uint32_t h : {tick, wake}) {
            on ? ZOR_start_timer(h) : ZOR_stop_timer(h);
        }
    }
};

// Time inside the timer callbacks for phase_ms, per voice-second.
double timed_phase(uint32_t phase_ms, int voices) {
    Sleep(SETTLE_MS);
    VYR32_TIMER_TOTALS totals{};
    vyr32_time_timers(1);
    const double started = wall_ms();
    Sleep(phase_ms);
    vyr32_timer_totals(&totals);
    const double elapsed = wall_ms() - started;
    vyr32_time_timers(0);
    const double inside_us = 1e6 * static_cast<double>(totals.inside_ticks) /
                             static_cast<double>(totals.ticks_per_second);
    return inside_us / (voices * elapsed / 1000.0);
}

} // namespace

int main(int argc, char** argv) {
    const int series = argc > 1 ? std::atoi(argv[1]) : 5;
    const auto phase_ms =
        static_cast<uint32_t>(argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000);
    const auto rate = static_cast<uint32_t>(argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 22050);
    const char* library = argc > 4 ? argv[4] : SORVANE_DLL_NAME;
    std::vector<int> counts;
    for (int i = 5; i < argc; ++i) {
        counts.push_back(std::atoi(argv[i]));
    }
    if (counts.empty()) {
        counts = {1, 8, 16, 32, 64};
    }
    const CopyFunction runtime_memcpy = msvcrt_memcpy();
    if (runtime_memcpy == nullptr) {
        return fail("msvcrt's memcpy was not found");
    }
    choose_copy();

    Api api;
    uint32_t provider = 0;
    if (!load_and_activate("floors_in_place", library, api, provider)) {
        return 1;
    }
    Timers timers;
    timers.tick = ZOR_register_timer(floor_tick);
    timers.wake = ZOR_register_timer(floor_wake);
    timers.provider_last = timers.tick - 1;
    ZOR_set_timer_frequency(timers.tick, TICKS_PER_SECOND);
    ZOR_set_timer_period(timers.wake, WAKE_PERIOD_US);

    // A phase's length and the settling before it, with a second to spare.
    const uint32_t samples = rate * ((phase_ms + SETTLE_MS) / 1000 + 2);
    sound_bytes = samples * 2;
    std::vector<std::vector<int16_t>> sounds(SCENE_VOICES, std::vector<int16_t>(samples));
    std::vector<const uint8_t*> sources;
    SORVANE_VOICE voices[SCENE_VOICES] = {};
    for (int v = 0; v < SCENE_VOICES; ++v) {
        scene_sound(v, sounds[static_cast<size_t>(v)].data(), rate, samples);
        sources.push_back(reinterpret_cast<const uint8_t*>(sounds[static_cast<size_t>(v)].data()));
        voices[v] = api.allocate();
        const SORVANE_SAMPLE_INFO info{
            SORVANE_FORMAT_PCM, sources.back(), sound_bytes, rate, 16, 1};
        if (voices[v] == nullptr || api.set_data(voices[v], &info) != 1) {
            return fail("a voice could not take its sound");
        }
        float x = 0, y = 0, z = 0;
        scene_position(v, &x, &y, &z);
        api.set_position(voices[v], x, y, z);
    }

    // The floors' buffers, made as the provider makes its voices'.
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    ZOR_get_DirectSound_info(nullptr, &ds, &primary);
    if (ds == nullptr) {
        return fail("the host has no DirectSound object");
    }
    WAVEFORMATEX format = pcm_format(1, 16, rate);
    floor_voices.resize(SCENE_VOICES);
    for (int v = 0; v < SCENE_VOICES; ++v) {
        FloorVoice& voice = floor_voices[static_cast<size_t>(v)];
        DSBUFFERDESC desc{DSBUFFERDESC_BYTES,       VOICE_FLAGS, BUFFER_BYTES, 0, &format,
                          DS3DALG_NO_VIRTUALIZATION};
        if (ds->vtbl->CreateSoundBuffer(ds, &desc, &voice.buffer, nullptr) < 0 ||
            voice.buffer->vtbl->QueryInterface(voice.buffer, &IID_IDirectSound3DBuffer,
                                               reinterpret_cast<void**>(&voice.buffer_3d)) < 0) {
            return fail("a floor buffer could not be made");
        }
        float x = 0, y = 0, z = 0;
        scene_position(v, &x, &y, &z);
        voice.buffer_3d->vtbl->SetPosition(voice.buffer_3d, x, y, z, DS3D_IMMEDIATE);
        voice.sound = sources[static_cast<size_t>(v)];
    }

    const auto run_provider = [&](int n) {
        timers.provider(true);
        for (int v = 0; v < n; ++v) {
            api.set_offset(voices[v], 0);
            api.start(voices[v]);
        }
        const double figure = timed_phase(phase_ms, n);
        for (int v = 0; v < n; ++v) {
            api.stop(voices[v]);
        }
        timers.provider(false);
        return figure;
    };
    const auto run_floor = [&](int n, bool bracket, CopyFunction copy) {
        floor_count = n;
        floor_bracket = bracket;
        floor_copy = copy;
        for (int v = 0; v < n; ++v) {
            FloorVoice& voice = floor_voices[static_cast<size_t>(v)];
            IDirectSoundBuffer* b = voice.buffer;
            void* first = nullptr;
            void* second = nullptr;
            DWORD first_length = 0, second_length = 0;
            if (b->vtbl->Lock(b, 0, BUFFER_BYTES, &first, &first_length, &second, &second_length,
                              0) == DS_OK) {
                copy(first, voice.sound, first_length);
                b->vtbl->Unlock(b, first, first_length, second, second_length);
            }
            voice.offset = BUFFER_BYTES;
            voice.last = 0;
            b->vtbl->SetCurrentPosition(b, 0);
            b->vtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
        }
        timers.floor(true);
        const double figure = timed_phase(phase_ms, n);
        timers.floor(false);
        for (int v = 0; v < n; ++v) {
            floor_voices[static_cast<size_t>(v)].buffer->vtbl->Stop(
                floor_voices[static_cast<size_t>(v)].buffer);
        }
        return figure;
    };

    timers.provider(false);
    std::vector<uint8_t> buffers(SCENE_VOICES * BUFFER_BYTES, 0);
    for (int s = 0; s < series; ++s) {
        for (int n : counts) {
            double figures[PROGRAMS] = {};
            for (int k = 0; k < PROGRAMS; ++k) {
                const auto program = static_cast<PROGRAM>((s + k) % PROGRAMS);
                switch (program) {
                case PROGRAM::provider:
                    figures[0] = run_provider(n);
                    break;
                case PROGRAM::call_floor:
                    figures[1] = run_floor(n, true, provider_copy);
                    break;
                case PROGRAM::game:
                    figures[2] = run_floor(n, false, runtime_memcpy);
                    break;
                }
            }
            const double voice_seconds = n * phase_ms / 1000.0;
            const auto bytes = static_cast<uint64_t>(voice_seconds * rate * 2);
            const std::vector<const uint8_t*> some(sources.begin(), sources.begin() + n);
            const double memcpy_us = 1e6 *
                                     copy_floor_seconds(runtime_memcpy, some, sound_bytes, buffers,
                                                        BUFFER_BYTES, bytes) /
                                     voice_seconds;
            std::printf("floors rate=%u voices=%d series=%d provider=%.3f call_floor=%.3f "
                        "game=%.3f memcpy=%.3f\n",
                        rate, n, s + 1, figures[0], figures[1], figures[2], memcpy_us);
            std::fflush(stdout);
        }
    }

    timers.provider(true);
    for (FloorVoice& voice : floor_voices) {
        voice.buffer_3d->vtbl->Release(voice.buffer_3d);
        voice.buffer->vtbl->Release(voice.buffer);
    }
    ZOR_release_timer_handle(timers.tick);
    ZOR_release_timer_handle(timers.wake);
    for (SORVANE_VOICE voice : voices) {
        api.release(voice);
    }
    deactivate_and_unload(api, provider);
    return 0;
}
