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

#include "tests/bench/process_clock.h"
#include "tests/bench/whole_path_scene.h"
#include "vyr32/provider_types.h"
#include "vyr32/vyr32.h"

extern "C" {
void HOST_CALL Sleep(uint32_t milliseconds);
}

namespace {

constexpr const char* AUDIO = "VYR 3D audio services";
constexpr const char* SAMPLE = "VYR 3D sample services";
constexpr uint32_t WAIT_FOR_ENDS_MS = 5000;

std::atomic<int> ends{0};
void HOST_CALL on_end(uint32_t) {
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
    const char* library = argc > 2 ? argv[2] : "sorvane.dll";

    if (vyr32_startup() == 0) {
        return fail("the host's output did not open");
    }
    const uint32_t provider = vyr32_load_provider(library);
    if (provider == 0) {
        return fail("the provider did not load");
    }
    vyr32::Entry<int32_t()> startup;
    vyr32::Entry<int32_t()> shutdown;
    vyr32::Entry<int32_t(int32_t)> activate;
    vyr32::Entry<Handle()> allocate;
    vyr32::Entry<void(Handle)> release;
    vyr32::Entry<int32_t(Handle, const SampleInfo*)> set_data;
    vyr32::Entry<void(Handle, float, float, float)> set_position;
    vyr32::Entry<void(Handle)> start;
    vyr32::Entry<EndCallback(uint32_t, Handle, EndCallback)> set_end_callback;
    if (!startup.bind(provider, AUDIO, "Y3D_startup") ||
        !shutdown.bind(provider, AUDIO, "Y3D_shutdown") ||
        !activate.bind(provider, AUDIO, "Y3D_activate") ||
        !allocate.bind(provider, AUDIO, "Y3D_allocate_3D_sample_handle") ||
        !release.bind(provider, AUDIO, "Y3D_release_3D_sample_handle") ||
        !set_data.bind(provider, AUDIO, "Y3D_set_3D_sample_data") ||
        !set_position.bind(provider, AUDIO, "Y3D_set_3D_position") ||
        !start.bind(provider, AUDIO, "Y3D_start_3D_sample") ||
        !set_end_callback.bind(provider, SAMPLE, "Y3D_set_3D_EOS")) {
        return fail("the provider lacks an entry");
    }
    startup();
    if (activate(1) != 0) {
        return fail("activation failed");
    }

    // The host keeps the data; the provider streams from it.
    std::vector<std::vector<int16_t>> sounds(SCENE_VOICES, std::vector<int16_t>(SCENE_SAMPLES));
    Handle voices[SCENE_VOICES] = {};
    for (int v = 0; v < SCENE_VOICES; ++v) {
        scene_sound(v, sounds[static_cast<size_t>(v)].data());
        voices[v] = allocate();
        const SampleInfo info{1, sounds[static_cast<size_t>(v)].data(), SCENE_BYTES, SCENE_RATE, 16,
                              1};
        if (voices[v] == nullptr || set_data(voices[v], &info) != 1) {
            return fail("a voice could not take its sound");
        }
        float x = 0, y = 0, z = 0;
        scene_position(v, &x, &y, &z);
        set_position(voices[v], x, y, z);
        set_end_callback(static_cast<uint32_t>(v), voices[v], on_end);
    }

    const CpuTimes before = cpu_now();
    const double started = wall_ms();
    for (Handle voice : voices) {
        start(voice);
    }
    Sleep(seconds * 1000);
    const CpuTimes after = cpu_now();
    const double elapsed = wall_ms() - started;

    for (uint32_t waited = 0; ends.load() < SCENE_VOICES && waited < WAIT_FOR_ENDS_MS;
         waited += 50) {
        Sleep(50);
    }
    for (Handle voice : voices) {
        release(voice);
    }
    activate(0);
    shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();

    std::printf("provider voices=%d ended=%d wall_ms=%.0f user_ms=%.1f kernel_ms=%.1f "
                "cpu_ms=%.1f\n",
                SCENE_VOICES, ends.load(), elapsed, after.user_ms - before.user_ms,
                after.kernel_ms - before.kernel_ms,
                (after.user_ms - before.user_ms) + (after.kernel_ms - before.kernel_ms));
    return 0;
}
