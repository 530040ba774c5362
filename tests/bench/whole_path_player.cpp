// The whole-path benchmark's program: plays the 64 sounds of the scene
// through the provider on the stand-in host, as a game would: load,
// activate, bind each sound to a voice, place it, register the end
// callback, start them all, and let the provider stream them for the
// length of the scene.
//
// Prints one line, in the reference program's form: the CPU time of this
// process while the sounds play, then how many voices reported their end.
//
//     whole_path_player [seconds] [provider.dll]

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sorvane/provider.h"
#include "tests/bench/process_clock.h"
#include "tests/bench/whole_path_scene.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

extern "C" {
void HOST_CALL Sleep(uint32_t milliseconds);
}

namespace {

constexpr uint32_t WAIT_FOR_ENDS_MS = 5000;

using Api = vyr32::ProviderEntries;

std::atomic<int> ends{0};
void SORVANE_CALL on_end(uint32_t) {
    ends.fetch_add(1);
}

int fail(const char* what) {
    char text[256];
    vyr32_last_error(text, sizeof text);
    std::fprintf(stderr, "whole_path_player: %s (host: %s)\n", what, text);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t seconds =
        argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : SCENE_SECONDS;
    const char* library = argc > 2 ? argv[2] : SORVANE_DLL_NAME;

    if (vyr32_startup() == 0) {
        return fail("the host's output did not open");
    }
    const uint32_t provider = vyr32_load_provider(library);
    if (provider == 0) {
        return fail("the provider did not load");
    }
    Api api;
    if (!api.bind(provider)) {
        return fail("the provider lacks an entry");
    }
    api.startup();
    if (api.activate(1) != SORVANE_OK) {
        return fail("activation failed");
    }

    // The host keeps the data; the provider streams from it.
    std::vector<std::vector<int16_t>> sounds(SCENE_VOICES, std::vector<int16_t>(SCENE_SAMPLES));
    SORVANE_VOICE voices[SCENE_VOICES] = {};
    for (int v = 0; v < SCENE_VOICES; ++v) {
        scene_sound(v, sounds[static_cast<size_t>(v)].data());
        voices[v] = api.allocate();
        const int16_t* samples = sounds[static_cast<size_t>(v)].data();
        const SORVANE_SAMPLE_INFO info{SORVANE_FORMAT_PCM, samples, SCENE_BYTES, SCENE_RATE, 16, 1};
        if (voices[v] == nullptr || api.set_data(voices[v], &info) != 1) {
            return fail("a voice could not take its sound");
        }
        float x = 0, y = 0, z = 0;
        scene_position(v, &x, &y, &z);
        api.set_position(voices[v], x, y, z);
        api.set_end_callback(static_cast<uint32_t>(v), voices[v], on_end);
    }

    const CpuTimes before = cpu_now();
    const double started = wall_ms();
    for (SORVANE_VOICE voice : voices) {
        api.start(voice);
    }
    Sleep(seconds * 1000);
    const CpuTimes after = cpu_now();
    const double elapsed = wall_ms() - started;

    for (uint32_t waited = 0; ends.load() < SCENE_VOICES && waited < WAIT_FOR_ENDS_MS;
         waited += 50) {
        Sleep(50);
    }
    for (SORVANE_VOICE voice : voices) {
        api.release(voice);
    }
    api.activate(0);
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();

    std::printf("provider voices=%d ended=%d wall_ms=%.0f user_ms=%.1f kernel_ms=%.1f "
                "cpu_ms=%.1f\n",
                SCENE_VOICES, ends.load(), elapsed, after.user_ms - before.user_ms,
                after.kernel_ms - before.kernel_ms,
                (after.user_ms - before.user_ms) + (after.kernel_ms - before.kernel_ms));
    return 0;
}
