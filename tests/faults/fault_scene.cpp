// fault_scene: the scene the fault scenarios play. Voices 1 to VOICES are
// bound in order (so voice n has the n-th secondary buffer) and started
// together. Every voice but FAULTY plays a steady tone one unit to the
// listener's left, which Wine mixes into the left channel only, each at its
// own pitch (300, 350, ... Hz); FAULTY plays on the right, a tone that steps
// up 25 Hz every 0.1 s from 500 Hz, so that the pitch heard says where in its
// data the voice is. A binding the provider refuses is said and the voice
// started all the same (which must change nothing).
//
//     fault_scene VOICES FAULTY HEALTHY_SECONDS FAULTY_SECONDS
//
// Prints "clock MS" (timeGetTime at scene time 0), each binding, each start
// and each end report with its scene time, and every voice's status at the
// end; exits 0 unless the host saw misuse or the provider failed to start.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <thread>
#include <vector>

#include "host/call.h"
#include "sorvane/provider.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

// The multimedia clock the provider reads too.
extern "C" uint32_t HOST_CALL timeGetTime(void);

namespace {

vyr32::ProviderEntries api;

constexpr uint32_t RATE = 44100; // the device's, so that Wine need not resample
constexpr int MAX_VOICES = 64;
constexpr double HEALTHY_AMPLITUDE = 1500.0; // fifteen of them stay below full scale
constexpr double FAULTY_AMPLITUDE = 8000.0;
constexpr double STEP_SECONDS = 0.1;
constexpr double FIRST_STEP_HZ = 500.0;
constexpr double STEP_HZ = 25.0;

struct Report {
    std::atomic<uint32_t> count{0};
    std::atomic<uint32_t> first_at{0};
};
Report reports[MAX_VOICES + 1];

void SORVANE_CALL on_end(uint32_t client) {
    if (client >= 1 && client <= MAX_VOICES) {
        uint32_t expected = 0;
        reports[client].first_at.compare_exchange_strong(expected, timeGetTime());
        reports[client].count.fetch_add(1);
    }
}

// A tone with 5 ms fades, so that its own start and end make no click.
std::vector<int16_t> tone(double seconds, double amplitude, bool stepped, double frequency) {
    const auto count = static_cast<size_t>(seconds * RATE);
    const auto fade = static_cast<size_t>(0.005 * RATE);
    std::vector<int16_t> samples(count);
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i) {
        double f = frequency;
        if (stepped) {
            f = FIRST_STEP_HZ + STEP_HZ * std::floor(static_cast<double>(i) / RATE / STEP_SECONDS);
        }
        phase += 2.0 * std::numbers::pi * f / RATE;
        double gain = 1.0;
        if (i < fade) {
            gain = static_cast<double>(i) / fade;
        } else if (count - i < fade) {
            gain = static_cast<double>(count - i) / fade;
        }
        samples[i] = static_cast<int16_t>(std::lround(amplitude * gain * std::sin(phase)));
    }
    return samples;
}

std::string host_error() {
    char text[256];
    vyr32_last_error(text, sizeof text);
    return text;
}

double since(uint32_t origin, uint32_t at) {
    return static_cast<int32_t>(at - origin) / 1000.0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: fault_scene VOICES FAULTY HEALTHY_SECONDS FAULTY_SECONDS\n");
        return 2;
    }
    const int voices = std::atoi(argv[1]);
    const int faulty = std::atoi(argv[2]);
    const double healthy_seconds = std::atof(argv[3]);
    const double faulty_seconds = std::atof(argv[4]);
    if (voices < 1 || voices > MAX_VOICES || !(healthy_seconds > 0.0) || !(faulty_seconds > 0.0)) {
        std::fprintf(stderr, "fault_scene: 1 to %d voices, lengths above 0\n", MAX_VOICES);
        return 2;
    }
    if (vyr32_startup() == 0) {
        std::fprintf(stderr, "fault_scene: the host's output did not open: %s\n",
                     host_error().c_str());
        return 1;
    }
    const uint32_t provider = vyr32_load_provider(SORVANE_DLL_NAME);
    if (provider == 0 || !api.bind(provider)) {
        std::fprintf(stderr, "fault_scene: no provider: %s\n", host_error().c_str());
        return 1;
    }
    api.startup();
    if (api.activate(1) != SORVANE_OK) {
        std::fprintf(stderr, "fault_scene: activation failed: %s\n", host_error().c_str());
        return 1;
    }

    // The data stays until every voice is released.
    std::vector<std::vector<int16_t>> data(static_cast<size_t>(voices));
    std::vector<SORVANE_VOICE> handles(static_cast<size_t>(voices));
    int healthy = 0;
    for (int v = 1; v <= voices; ++v) {
        auto& samples = data[static_cast<size_t>(v - 1)];
        const bool is_faulty = v == faulty;
        samples = is_faulty
                      ? tone(faulty_seconds, FAULTY_AMPLITUDE, true, 0.0)
                      : tone(healthy_seconds, HEALTHY_AMPLITUDE, false, 300.0 + 50.0 * healthy++);
        SORVANE_VOICE h = api.allocate();
        handles[static_cast<size_t>(v - 1)] = h;
        if (h == nullptr) {
            std::fprintf(stderr, "fault_scene: no free voice for voice %d\n", v);
            return 1;
        }
        const SORVANE_SAMPLE_INFO info = {SORVANE_FORMAT_PCM,
                                          samples.data(),
                                          static_cast<uint32_t>(samples.size() * 2),
                                          RATE,
                                          16,
                                          1};
        if (api.set_data(h, &info) == 1) {
            std::printf("voice %d bound\n", v);
        } else {
            std::printf("voice %d refused: %s\n", v, host_error().c_str());
        }
        api.set_end_callback(static_cast<uint32_t>(v), h, on_end);
        api.set_position(h, is_faulty ? 1.0f : -1.0f, 0.0f, 0.0f);
    }

    const uint32_t origin = timeGetTime();
    std::printf("clock %u\n", origin);
    for (int v = 1; v <= voices; ++v) {
        SORVANE_VOICE h = handles[static_cast<size_t>(v - 1)];
        api.start(h);
        std::printf("%8.3f s  voice %d starts (status %u)\n", since(origin, timeGetTime()), v,
                    api.status(h));
    }
    std::fflush(stdout);

    // Every voice has ended well within its length and three seconds.
    const double longest = std::max(healthy_seconds, faulty_seconds);
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<int>((longest + 3.0) * 1000));
    for (;;) {
        bool playing = false;
        for (SORVANE_VOICE h : handles) {
            playing = playing || (api.status(h) & 0xFF) == SORVANE_STATUS_PLAYING;
        }
        if (!playing || std::chrono::steady_clock::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A second report, were one to come, comes within a few ticks.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    for (int v = 1; v <= voices; ++v) {
        const Report& r = reports[v];
        for (uint32_t i = 0; i < r.count.load(); ++i) {
            std::printf("%8.3f s  voice %d end of sample%s\n", since(origin, r.first_at.load()), v,
                        i == 0 ? "" : " AGAIN");
        }
        std::printf("voice %d status %u at the end\n", v,
                    api.status(handles[static_cast<size_t>(v - 1)]));
    }

    for (SORVANE_VOICE h : handles) {
        api.release(h);
    }
    api.activate(0);
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
    char fault[256];
    if (vyr32_faults(fault, sizeof fault) != 0) {
        std::fprintf(stderr, "fault_scene: the host saw misuse: %s\n", fault);
        return 1;
    }
    return 0;
}
