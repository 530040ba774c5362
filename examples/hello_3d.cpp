// hello_3d: the smallest complete program that plays a sound through the
// provider. It loads sorvane.dll through the host library, plays half a
// second of a tone on the listener's left, waits for the provider to report
// that the tone has been heard to its end, and closes everything down again.
//
//     hello_3d [path of sorvane.dll]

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

// One typed entry per provider entry. vyr32::Entry holds the host mutex
// around each call, which every entry expects of its caller.
#define HELLO_ENTRY(member, interface_name, name, result, parameters)                              \
    vyr32::Entry<result parameters> member;
#define HELLO_BIND(member, interface_name, name, result, parameters)                               \
    &&api.member.bind(provider, interface_name, name)
struct Api {
    SORVANE_ENTRIES(HELLO_ENTRY)
} api;

// Called on the host's timer thread, with the host mutex held, once when the
// play has been heard out: note it and return.
std::atomic<int> end_reports{0};
void SORVANE_CALL on_end(uint32_t client) {
    std::printf("hello_3d: end of sample reported (client %u)\n", client);
    end_reports.fetch_add(1);
}

// The provider's failures are described in the host's error text.
int fail(const char* what) {
    char reason[256];
    vyr32_last_error(reason, sizeof reason);
    std::fprintf(stderr, "hello_3d: %s (host: %s)\n", what, reason);
    return 1;
}

// The host's output did not open. On a machine without a sound device,
// say so and what to do.
int no_output() {
    fail("the host's output did not open");
    char reason[256];
    vyr32_last_error(reason, sizeof reason);
    if (std::strstr(reason, "no audio device") != nullptr) {
        std::fprintf(stderr,
                     "hello_3d: no audio device. Connect or enable one and run again; under\n"
                     "  Wine without a sound card, play into a null sink (README.md, \"Without\n"
                     "  a sound card\").\n");
    }
    return 1;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : SORVANE_DLL_NAME;
    // The host opens its DirectSound output; loading the provider registers
    // its two interfaces, where each entry is then found by name.
    if (vyr32_startup() == 0) {
        return no_output();
    }
    const uint32_t provider = vyr32_load_provider(path);
    if (provider == 0 || !(true SORVANE_ENTRIES(HELLO_BIND))) {
        return fail("the provider did not load, or lacks an entry");
    }
    api.startup(); // counts start-ups; it gates nothing, so it cannot fail
    if (api.activate(1) != SORVANE_OK) {
        return fail("activation failed");
    }

    // Half a second of 440 Hz, 16-bit mono. The provider streams straight
    // from this memory, so it must stay until the voice is released.
    const uint32_t rate = 22050;
    std::vector<int16_t> tone(rate / 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        tone[i] =
            static_cast<int16_t>(12000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / rate));
    }
    const auto bytes = static_cast<uint32_t>(tone.size() * sizeof tone[0]);
    const SORVANE_SAMPLE_INFO info = {SORVANE_FORMAT_PCM, tone.data(), bytes, rate, 16, 1};

    SORVANE_VOICE voice = api.allocate();
    if (voice == nullptr || api.set_data(voice, &info) != 1) {
        return fail("no voice took the tone");
    }
    // Binding clears the end callback, so it is registered afterwards. The
    // listener stands at the origin facing +z with +y up: -x is its left.
    api.set_end_callback(1, voice, on_end);
    api.set_position(voice, -1.0f, 0.0f, 0.0f);
    api.start(voice);

    // A tone of half a second ends well within five; a silent wait for ever
    // would hide a device that has stopped.
    for (int waited_ms = 0; end_reports.load() == 0; waited_ms += 10) {
        if (waited_ms > 5000) {
            return fail("no end report within 5 s");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // The report comes when the provider's clock says the last sample has
    // played; the device's own latency (tens of milliseconds) is still to
    // be heard, and releasing the voice now would cut it off.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Release the voice before the tone's memory goes; deactivation stops
    // the provider's timers, so no report comes after it.
    api.release(voice);
    if (api.activate(0) != SORVANE_OK) {
        return fail("deactivation failed");
    }
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
    return 0;
}
