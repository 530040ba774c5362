// looping_ambience: a machine's hum that starts up, runs for as long as the
// game wants, and winds down, from one sound with a loop block.
//
// The sound is 0.2 s of 300 Hz (starting up), 0.5 s of 500 Hz (running) and
// 0.4 s of 800 Hz (winding down). The loop block is the running part and the
// loop count 0, so the voice plays the start-up once and then the running
// part until told otherwise. After two seconds the program sets the loop
// count to 1: the pass in progress becomes the last, runs on into the
// wind-down, and the end is reported once. Stopping the voice instead would
// cut the hum off without its wind-down and without an end report.
//
//     looping_ambience [path of sorvane.dll]

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "sorvane/provider.h"
#include "vyr32/application.h"

#define EXAMPLE_ENTRY(member, interface_name, name, result, parameters)                            \
    vyr32::Entry<result parameters> member;
#define EXAMPLE_BIND(member, interface_name, name, result, parameters)                             \
    &&api.member.bind(provider, interface_name, name)
struct Api {
    SORVANE_ENTRIES(EXAMPLE_ENTRY)
} api;

// On the host's timer thread with the host mutex held: count and return.
std::atomic<int> end_reports{0};
void SORVANE_CALL on_end(uint32_t /*client*/) {
    end_reports.fetch_add(1);
}

int fail(const char* what) {
    char reason[256];
    vyr32_last_error(reason, sizeof reason);
    std::fprintf(stderr, "looping_ambience: %s (host: %s)\n", what, reason);
    return 1;
}

int no_output() {
    fail("the host's output did not open");
    char reason[256];
    vyr32_last_error(reason, sizeof reason);
    if (std::strstr(reason, "no audio device") != nullptr) {
        std::fprintf(stderr,
                     "looping_ambience: no audio device. Connect or enable one and run again;\n"
                     "  under Wine without a sound card, play into a null sink (README.md,\n"
                     "  \"Without a sound card\").\n");
    }
    return 1;
}

constexpr uint32_t RATE = 22050;

// Appends a stretch of a tone. Each stretch holds a whole number of periods
// and starts at phase 0, so the parts join, and the loop repeats, without a
// click.
void append_tone(std::vector<int16_t>& sound, double hz, double seconds) {
    const auto count = static_cast<size_t>(seconds * RATE + 0.5);
    for (size_t i = 0; i < count; ++i) {
        sound.push_back(
            static_cast<int16_t>(10000.0 * std::sin(2.0 * std::numbers::pi * hz * i / RATE)));
    }
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : SORVANE_DLL_NAME;
    if (vyr32_startup() == 0) {
        return no_output();
    }
    const uint32_t provider = vyr32_load_provider(path);
    if (provider == 0 || !(true SORVANE_ENTRIES(EXAMPLE_BIND))) {
        return fail("the provider did not load, or lacks an entry");
    }
    api.startup();
    if (api.activate(1) != SORVANE_OK) {
        return fail("activation failed");
    }

    std::vector<int16_t> sound;
    append_tone(sound, 300.0, 0.2);
    const auto loop_start = static_cast<int32_t>(sound.size() * 2); // bytes
    append_tone(sound, 500.0, 0.5);
    const auto loop_end = static_cast<uint32_t>(sound.size() * 2);
    append_tone(sound, 800.0, 0.4);
    const SORVANE_SAMPLE_INFO info = {
        SORVANE_FORMAT_PCM, sound.data(), static_cast<uint32_t>(sound.size() * 2), RATE, 16, 1};

    SORVANE_VOICE voice = api.allocate();
    if (voice == nullptr || api.set_data(voice, &info) != 1) {
        return fail("no voice took the sound");
    }
    // After binding, which resets the callback and the 3D values: the hum
    // in front of the listener, looping its running part.
    api.set_end_callback(0, voice, on_end);
    api.set_position(voice, 0.0f, 0.0f, 2.0f);
    api.set_loop_block(voice, loop_start, loop_end);
    api.set_loop_count(voice, 0);
    api.start(voice);

    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The game is done with the machine: let the pass in progress be the
    // last. What is already in the voice's buffer still plays first, so the
    // wind-down starts at the end of a pass up to about 0.75 s later.
    api.set_loop_count(voice, 1);
    std::printf("looping_ambience: loop count set to 1 after 2 s\n");

    for (int waited_ms = 0; end_reports.load() == 0; waited_ms += 10) {
        if (waited_ms > 5000) {
            return fail("no end report within 5 s of the last pass");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::printf("looping_ambience: end of sample reported\n");
    // The device's latency is still to be heard; and a second report, which
    // must not come, would come within this half second.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int reports = end_reports.load();
    std::printf("looping_ambience: %d end report%s, status %s\n", reports, reports == 1 ? "" : "s",
                api.status(voice) == SORVANE_STATUS_DONE ? "done" : "not done");

    api.release(voice);
    if (api.activate(0) != SORVANE_OK) {
        return fail("deactivation failed");
    }
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
    return reports == 1 ? 0 : 1;
}
