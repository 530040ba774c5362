// Two entries against the DirectSound call each makes, in place under Wine:
// Y3D_set_3D_position against IDirectSound3DBuffer::SetPosition
// (DS3D_IMMEDIATE, as the provider calls it) and Y3D_set_3D_sample_volume
// against IDirectSoundBuffer::SetVolume, on a buffer made as the provider
// makes its voice buffers. Between the bare call and the whole entry (through
// the provider's table, under the host mutex, as a host calls it) the same
// call is timed inside the bracket of preference 18 (the preference read and
// the host's global lock around it), and inside that under the host mutex,
// so that what the provider adds shows apart from what the host costs.
//
// Rounds of many calls each, the variants in a different order in every
// round; prints the median of the rounds per call, with the lowest and
// highest, and the entry's ratio to the bare call.
//
//     entries_in_place [rounds] [calls per round] [provider.dll]

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/directsound.h"
#include "host/host_library.h"
#include "host/wave_format.h"
#include "sorvane/provider.h"
#include "tests/bench/in_place_host.h"
#include "tests/bench/process_clock.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

namespace {

using Api = vyr32::ProviderEntries;

// The provider's voice buffer, as engine/buffer.cpp describes it.
constexpr DWORD VOICE_FLAGS = DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY |
                              DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS |
                              DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_MUTE3DATMAXDISTANCE;
constexpr DWORD VOICE_BUFFER_BYTES = 32768;
constexpr uint32_t RATE = 22050;

// Two values in turn, so that no call finds its value already set.
constexpr float XS[2] = {1.0f, -1.0f};
constexpr int32_t VOLUMES[2] = {SORVANE_VOLUME_MAX, 64};

int fail(const char* what) {
    return host_failure("entries_in_place", what);
}

// Preference 18's bracket, as the host asks a provider to put it around
// every DirectSound call.
template <typename Call> void under_global_lock(Call call) {
    if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_lock();
    }
    call();
    if (ZOR_get_preference(PREF_LOCK_DIRECTSOUND) != 0) {
        ZOR_unlock();
    }
}

template <typename Call> void under_host_mutex(Call call) {
    vyr32::MutexHold hold;
    under_global_lock(call);
}

struct Figures {
    std::vector<double> ns[4]; // bare, + global lock, + host mutex, entry
};

template <typename Call> double ns_per_call(int calls, Call call) {
    const double started = wall_ms();
    for (int i = 0; i < calls; ++i) {
        call(i & 1);
    }
    return (wall_ms() - started) * 1e6 / calls;
}

// Variant k of one entry's call: the bare DirectSound call, inside the
// global lock's bracket, under the host mutex as well, or the whole entry.
template <typename Bare, typename Entry>
double ns_per_variant(int k, int calls, Bare bare, Entry entry) {
    switch (k) {
    case 0:
        return ns_per_call(calls, bare);
    case 1:
        return ns_per_call(calls, [&](int i) { under_global_lock([&] { bare(i); }); });
    case 2:
        return ns_per_call(calls, [&](int i) { under_host_mutex([&] { bare(i); }); });
    default:
        return ns_per_call(calls, entry);
    }
}

void print(const char* entry, const char* bare, const Figures& f) {
    const char* names[4] = {"bare", "lock", "mutex", "entry"};
    std::printf("entries %s against %s:", entry, bare);
    for (int k = 0; k < 4; ++k) {
        const auto& v = f.ns[k];
        std::printf(" %s_ns=%.0f (%.0f-%.0f)", names[k], median(v),
                    *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    }
    // Each round's own ratio, so that a change of load between rounds cancels.
    std::vector<double> ratios;
    for (size_t r = 0; r < f.ns[0].size(); ++r) {
        ratios.push_back(f.ns[3][r] / f.ns[0][r]);
    }
    std::printf(" ratio=%.3f (%.3f-%.3f)", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    // Against the honest floor: the same call in the bracket under the host
    // mutex, which the entry cannot do without.
    std::vector<double> floor_ratios;
    for (size_t r = 0; r < f.ns[0].size(); ++r) {
        floor_ratios.push_back(f.ns[3][r] / f.ns[2][r]);
    }
    std::printf(" floor_ratio=%.3f (%.3f-%.3f)\n", median(floor_ratios),
                *std::min_element(floor_ratios.begin(), floor_ratios.end()),
                *std::max_element(floor_ratios.begin(), floor_ratios.end()));
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 31;
    const int calls = argc > 2 ? std::atoi(argv[2]) : 10000;
    const char* library = argc > 3 ? argv[3] : SORVANE_DLL_NAME;
    if (rounds < 1 || calls < 2) {
        std::fprintf(stderr, "entries_in_place: rounds and calls must be positive\n");
        return 2;
    }

    Api api;
    uint32_t provider = 0;
    if (!load_and_activate("entries_in_place", library, api, provider)) {
        return 1;
    }
    std::vector<int16_t> sound(RATE, 0);
    SORVANE_VOICE voice = api.allocate();
    const SORVANE_SAMPLE_INFO info{
        SORVANE_FORMAT_PCM, sound.data(), static_cast<uint32_t>(sound.size() * 2), RATE, 16, 1};
    if (voice == nullptr || api.set_data(voice, &info) != 1) {
        return fail("the voice could not take its sound");
    }

    // The bare calls' own buffer, of the voice buffer's kind and set up as
    // the provider sets up a voice.
    IDirectSound* ds = nullptr;
    ZOR_get_DirectSound_info(nullptr, &ds, nullptr);
    if (ds == nullptr) {
        return fail("the host has no DirectSound");
    }
    WAVEFORMATEX format = pcm_format(1, 16, RATE);
    DSBUFFERDESC desc{DSBUFFERDESC_BYTES,       VOICE_FLAGS, VOICE_BUFFER_BYTES, 0, &format,
                      DS3DALG_NO_VIRTUALIZATION};
    IDirectSoundBuffer* buffer = nullptr;
    IDirectSound3DBuffer* b3 = nullptr;
    if (ds->vtbl->CreateSoundBuffer(ds, &desc, &buffer, nullptr) < 0 || buffer == nullptr ||
        buffer->vtbl->QueryInterface(buffer, &IID_IDirectSound3DBuffer,
                                     reinterpret_cast<void**>(&b3)) < 0) {
        return fail("the bare buffer could not be made");
    }
    b3->vtbl->SetMaxDistance(b3, 200.0f, DS3D_IMMEDIATE);
    b3->vtbl->SetMinDistance(b3, 1.0f, DS3D_IMMEDIATE);
    b3->vtbl->SetConeOrientation(b3, 0, 0, 1, DS3D_IMMEDIATE);
    b3->vtbl->SetVelocity(b3, 0, 0, 0, DS3D_IMMEDIATE);
    b3->vtbl->SetConeAngles(b3, 360, 360, DS3D_IMMEDIATE);
    b3->vtbl->SetConeOutsideVolume(b3, 0, DS3D_IMMEDIATE);

    // What the provider makes of the two volumes: 2000 log10 of the ratio.
    LONG attenuations[2];
    for (int k = 0; k < 2; ++k) {
        attenuations[k] =
            std::lround(-2000.0 * std::log10(static_cast<double>(SORVANE_VOLUME_MAX) / VOLUMES[k]));
    }

    auto set_position = [&](int k) { b3->vtbl->SetPosition(b3, XS[k], 0, 2, DS3D_IMMEDIATE); };
    auto set_volume = [&](int k) { buffer->vtbl->SetVolume(buffer, attenuations[k]); };
    Figures position, volume;
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < 8; ++step) {
            const int which = (step + round) % 8;
            Figures& f = which < 4 ? position : volume;
            const int k = which % 4;
            f.ns[k].push_back(
                which < 4 ? ns_per_variant(k, calls, set_position,
                                           [&](int i) { api.set_position(voice, XS[i], 0, 2); })
                          : ns_per_variant(k, calls, set_volume,
                                           [&](int i) { api.set_volume(voice, VOLUMES[i]); }));
        }
    }

    b3->vtbl->Release(b3);
    buffer->vtbl->Release(buffer);
    api.release(voice);
    deactivate_and_unload(api, provider);

    std::printf("entries rounds=%d calls=%d\n", rounds, calls);
    print("Y3D_set_3D_position", "SetPosition", position);
    print("Y3D_set_3D_sample_volume", "SetVolume", volume);
    return 0;
}
