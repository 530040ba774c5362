// moving_listener: a listener that walks and turns among voices, updated
// every frame as a game updates its camera.
//
// Two looping tones stand beside the listener's path, 330 Hz at (-6, 0, 0)
// and 550 Hz at (6, 0, 0); a third, 880 Hz, flies down the path from
// (0, 0, 10) at 4 units a second. For three seconds the listener walks from
// (0, 0, -1) to (0, 0, 1) and turns half round, from facing +z to facing -z,
// so the tone that began on its left ends on its right. Each frame (about
// 60 a second) the program sets the listener's position, orientation and
// velocity from the time that has passed, and moves the flying voice by its
// velocity over the frame's time.
//
//     moving_listener [path of sorvane.dll]

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "sorvane/provider.h"
#include "vyr32/application.h"

// One typed entry per provider entry; vyr32::Entry holds the host mutex
// around each call.
#define EXAMPLE_ENTRY(member, interface_name, name, result, parameters)                            \
    vyr32::Entry<result parameters> member;
#define EXAMPLE_BIND(member, interface_name, name, result, parameters)                             \
    &&api.member.bind(provider, interface_name, name)
struct Api {
    SORVANE_ENTRIES(EXAMPLE_ENTRY)
} api;

int fail(const char* what) {
    char reason[256];
    vyr32_last_error(reason, sizeof reason);
    std::fprintf(stderr, "moving_listener: %s (host: %s)\n", what, reason);
    return 1;
}

int no_output() {
    fail("the host's output did not open");
    char reason[256];
    vyr32_last_error(reason, sizeof reason);
    if (std::strstr(reason, "no audio device") != nullptr) {
        std::fprintf(stderr,
                     "moving_listener: no audio device. Connect or enable one and run again;\n"
                     "  under Wine without a sound card, play into a null sink (README.md,\n"
                     "  \"Without a sound card\").\n");
    }
    return 1;
}

constexpr uint32_t RATE = 22050;
constexpr double SECONDS = 3.0;
constexpr float WALK_FROM = -1.0f, WALK_TO = 1.0f; // the listener's z
constexpr float FLY_FROM = 10.0f;                  // the flying voice's z
constexpr float FLY_SPEED = 4.0f;                  // units per second, towards -z

// One second of a tone, a whole number of periods, so that it loops without
// a click.
std::vector<int16_t> tone(double hz) {
    std::vector<int16_t> samples(RATE);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            static_cast<int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * hz * i / RATE));
    }
    return samples;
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

    // The sounds stay in this memory while the voices play.
    struct Placed {
        std::vector<int16_t> samples;
        float x, z;
        SORVANE_VOICE voice;
    };
    Placed placed[] = {{tone(330.0), -6.0f, 0.0f, nullptr},
                       {tone(550.0), 6.0f, 0.0f, nullptr},
                       {tone(880.0), 0.0f, FLY_FROM, nullptr}};
    for (Placed& p : placed) {
        const SORVANE_SAMPLE_INFO info = {SORVANE_FORMAT_PCM,
                                          p.samples.data(),
                                          static_cast<uint32_t>(p.samples.size() * 2),
                                          RATE,
                                          16,
                                          1};
        p.voice = api.allocate();
        if (p.voice == nullptr || api.set_data(p.voice, &info) != 1) {
            return fail("no voice took a tone");
        }
        api.set_loop_count(p.voice, 0); // loops until released
        // Binding reset the 3D values (and sent no position): set them after it.
        api.set_position(p.voice, p.x, 0.0f, p.z);
    }
    SORVANE_VOICE flying = placed[2].voice;
    // Velocities are in units per millisecond. The provider moves nothing by
    // itself here: the frame loop moves the voice with update_position.
    api.set_velocity_vector(flying, 0.0f, 0.0f, -FLY_SPEED / 1000.0f);

    SORVANE_OBJECT listener = api.open_listener();
    const float walk_per_ms = (WALK_TO - WALK_FROM) / static_cast<float>(SECONDS * 1000.0);
    // The listener's velocity is only heard (as Doppler), it moves nothing:
    // the position is set every frame.
    api.set_velocity_vector(listener, 0.0f, 0.0f, walk_per_ms);
    api.set_position(listener, 0.0f, 0.0f, WALK_FROM);
    for (Placed& p : placed) {
        api.start(p.voice);
    }

    // The frame loop. Everything follows the clock, not the frame count, so
    // a slow frame changes nothing but the step.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point begin = Clock::now();
    Clock::time_point last = begin;
    int frames = 0;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        const Clock::time_point now = Clock::now();
        const double t = std::chrono::duration<double>(now - begin).count();
        const auto frame_ms =
            static_cast<float>(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (t >= SECONDS) {
            break;
        }
        ++frames;
        // Walking along +z while turning right: facing +z, then +x, then -z.
        const double turned = std::numbers::pi * t / SECONDS;
        api.set_position(listener, 0.0f, 0.0f,
                         WALK_FROM + static_cast<float>(t * 1000.0) * walk_per_ms);
        api.set_orientation(listener, static_cast<float>(std::sin(turned)), 0.0f,
                            static_cast<float>(std::cos(turned)), 0.0f, 1.0f, 0.0f);
        api.update_position(flying, frame_ms);
    }

    float x = 0, y = 0, z = 0, face_x = 0, face_y = 0, face_z = 0, up_x = 0, up_y = 0, up_z = 0;
    api.position(listener, &x, &y, &z);
    api.orientation(listener, &face_x, &face_y, &face_z, &up_x, &up_y, &up_z);
    float fly_x = 0, fly_y = 0, fly_z = 0;
    api.position(flying, &fly_x, &fly_y, &fly_z);
    std::printf("moving_listener: %d frames; listener at (%.2f, %.2f, %.2f) facing (%.2f, %.2f, "
                "%.2f); flying voice at z %.2f\n",
                frames, static_cast<double>(x), static_cast<double>(y), static_cast<double>(z),
                static_cast<double>(face_x), static_cast<double>(face_y),
                static_cast<double>(face_z), static_cast<double>(fly_z));

    // Releasing a voice silences it at once; then the sounds' memory may go.
    for (Placed& p : placed) {
        api.release(p.voice);
    }
    if (api.activate(0) != SORVANE_OK) {
        return fail("deactivation failed");
    }
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
    return 0;
}
