// The whole-path benchmark's program: plays the 64 sounds of the scene
// through the provider on the stand-in host, as a game would: load,
// activate, bind each sound to a voice, place it, register the end
// callback, start them all, and let the provider stream them for the
// length of the scene.
//
// Prints one line, in the reference program's form: the CPU time of this
// process while the sounds play, then how many voices reported their end.
// A second line gives the provider's own cost in place: the time inside the
// host's timer callbacks and the timer thread's CPU time while the sounds
// play, per voice-second, beside the floor of copying the same bytes in the
// same process (tests/bench/copy_floor.h), measured after the sounds end.
//
//     whole_path_player [seconds] [provider.dll] [rate]
//
// The sounds last `seconds` at `rate` samples a second (default 22050).

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

constexpr uint32_t WAIT_FOR_ENDS_MS = 5000;
constexpr int FLOOR_ROUNDS = 5;

using Api = vyr32::ProviderEntries;

std::atomic<int> ends{0};
void SORVANE_CALL on_end(uint32_t) {
    ends.fetch_add(1);
}

int fail(const char* what) {
    return host_failure("whole_path_player", what);
}

double seconds_of(int64_t ticks, int64_t per_second) {
    return static_cast<double>(ticks) / static_cast<double>(per_second);
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t seconds =
        argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : SCENE_SECONDS;
    const char* library = argc > 2 ? argv[2] : SORVANE_DLL_NAME;
    const uint32_t rate =
        argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : SCENE_RATE;
    const uint32_t samples = rate * seconds;
    const uint32_t sound_bytes = samples * 2;
    const CopyFunction runtime_memcpy = msvcrt_memcpy();
    if (runtime_memcpy == nullptr) {
        return fail("msvcrt's memcpy was not found");
    }

    Api api;
    uint32_t provider = 0;
    if (!load_and_activate("whole_path_player", library, api, provider)) {
        return 1;
    }

    // The host keeps the data; the provider streams from it.
    std::vector<std::vector<int16_t>> sounds(SCENE_VOICES, std::vector<int16_t>(samples));
    SORVANE_VOICE voices[SCENE_VOICES] = {};
    for (int v = 0; v < SCENE_VOICES; ++v) {
        scene_sound(v, sounds[static_cast<size_t>(v)].data(), rate, samples);
        voices[v] = api.allocate();
        const int16_t* data = sounds[static_cast<size_t>(v)].data();
        const SORVANE_SAMPLE_INFO info{SORVANE_FORMAT_PCM, data, sound_bytes, rate, 16, 1};
        if (voices[v] == nullptr || api.set_data(voices[v], &info) != 1) {
            return fail("a voice could not take its sound");
        }
        float x = 0, y = 0, z = 0;
        scene_position(v, &x, &y, &z);
        api.set_position(voices[v], x, y, z);
        api.set_end_callback(static_cast<uint32_t>(v), voices[v], on_end);
    }

    VYR32_TIMER_TOTALS timers_before{}, timers_after{};
    vyr32_time_timers(1);
    vyr32_timer_totals(&timers_before);
    const CpuTimes before = cpu_now();
    const double started = wall_ms();
    for (SORVANE_VOICE voice : voices) {
        api.start(voice);
    }
    Sleep(seconds * 1000);
    const CpuTimes after = cpu_now();
    const double elapsed = wall_ms() - started;
    vyr32_timer_totals(&timers_after);
    vyr32_time_timers(0);

    for (uint32_t waited = 0; ends.load() < SCENE_VOICES && waited < WAIT_FOR_ENDS_MS;
         waited += 50) {
        Sleep(50);
    }

    // The floor: the bytes the voices played in the window, copied after it
    // while the output still runs, the two copies alternating.
    const double voice_seconds = SCENE_VOICES * elapsed / 1000.0;
    const auto streamed = static_cast<uint64_t>(voice_seconds * rate * 2);
    std::vector<const uint8_t*> sources;
    for (const std::vector<int16_t>& sound : sounds) {
        sources.push_back(reinterpret_cast<const uint8_t*>(sound.data()));
    }
    std::vector<uint8_t> buffers(SCENE_VOICES * SCENE_VOICE_BUFFER_BYTES, 0);
    std::vector<double> by_memcpy, by_movsb;
    for (int round = 0; round < FLOOR_ROUNDS; ++round) {
        by_memcpy.push_back(copy_floor_seconds(runtime_memcpy, sources, sound_bytes, buffers,
                                               SCENE_VOICE_BUFFER_BYTES, streamed));
        by_movsb.push_back(copy_floor_seconds(rep_movsb, sources, sound_bytes, buffers,
                                              SCENE_VOICE_BUFFER_BYTES, streamed));
    }

    for (SORVANE_VOICE voice : voices) {
        api.release(voice);
    }
    deactivate_and_unload(api, provider);

    std::printf("provider voices=%d ended=%d wall_ms=%.0f user_ms=%.1f kernel_ms=%.1f "
                "cpu_ms=%.1f\n",
                SCENE_VOICES, ends.load(), elapsed, after.user_ms - before.user_ms,
                after.kernel_ms - before.kernel_ms,
                (after.user_ms - before.user_ms) + (after.kernel_ms - before.kernel_ms));

    const int64_t per_second = timers_after.ticks_per_second;
    const double inside_us =
        1e6 * seconds_of(timers_after.inside_ticks - timers_before.inside_ticks, per_second);
    const double thread_us =
        static_cast<double>(timers_after.thread_cpu_100ns - timers_before.thread_cpu_100ns) / 10.0;
    const double memcpy_us = 1e6 * median(by_memcpy);
    const double movsb_us = 1e6 * median(by_movsb);
    std::printf("in_place rate=%u voice_seconds=%.1f callbacks=%u streamed_bytes=%llu "
                "inside_us=%.0f thread_cpu_us=%.0f memcpy_us=%.0f movsb_us=%.0f "
                "provider_us_per_voice_s=%.2f thread_us_per_voice_s=%.2f "
                "floor_memcpy_us_per_voice_s=%.3f floor_movsb_us_per_voice_s=%.3f\n",
                rate, voice_seconds, timers_after.callbacks - timers_before.callbacks,
                static_cast<unsigned long long>(streamed), inside_us, thread_us, memcpy_us,
                movsb_us, inside_us / voice_seconds, thread_us / voice_seconds,
                memcpy_us / voice_seconds, movsb_us / voice_seconds);
    return 0;
}
