// Misuses of the host contract as games make them, one per run, each against
// sorvane.dll on the stand-in host: the host must refuse it or carry on
// safely, say so, and the program must go on to its end. Prints the host's
// last error text after the misuse as "host: TEXT" and what it saw after it,
// and exits 0 when the program got through.
//
//     host_misuse SCENARIO     (entry_without_mutex, unload_active,
//                               activate_before_startup, shutdown_with_provider,
//                               mutex_kept_at_exit)

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "sorvane/provider.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

namespace {

using namespace std::chrono_literals;

vyr32::ProviderEntries api; // each call under the host mutex, as it should be
SORVANE_ENTRY_TABLE bare;   // the same entries through plain pointers

std::atomic<int> end_reports{0};
void SORVANE_CALL on_end(uint32_t /*client*/) {
    ++end_reports;
}

void say_host_text() {
    char text[256];
    vyr32_last_error(text, sizeof text);
    std::printf("host: %s\n", text);
    std::fflush(stdout);
}

int fail(const char* what) {
    std::printf("host_misuse: %s\n", what);
    say_host_text();
    return 1;
}

#define MISUSE_BARE(member, interface_name, name, result, parameters)                              \
    if (vyr32_find_entry(provider, interface_name, name, &row) == 1) {                             \
        std::memcpy(&bare.member, &row.token, sizeof bare.member);                                 \
    }

bool load(uint32_t& provider) {
    provider = vyr32_load_provider(SORVANE_DLL_NAME);
    if (provider == 0 || !api.bind(provider)) {
        return false;
    }
    VYR32_ROW row{};
    SORVANE_ENTRIES(MISUSE_BARE)
    return true;
}

std::vector<int16_t> tone(uint32_t rate, double seconds) {
    std::vector<int16_t> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(
            8000.0 * std::sin(2.0 * 3.14159265 * 440.0 * static_cast<double>(i) / rate));
    }
    return samples;
}

constexpr uint32_t RATE = 22050;

// Opens the host, loads the provider and activates it, as a game does;
// says what failed.
bool open_and_activate(uint32_t& provider) {
    if (vyr32_startup() == 0 || !load(provider)) {
        fail("the host or the provider did not open");
        return false;
    }
    api.startup();
    if (api.activate(1) != SORVANE_OK) {
        fail("activation failed");
        return false;
    }
    return true;
}

SORVANE_VOICE voice_with(const std::vector<int16_t>& samples) {
    SORVANE_VOICE voice = api.allocate();
    const SORVANE_SAMPLE_INFO info = {
        SORVANE_FORMAT_PCM, samples.data(), static_cast<uint32_t>(samples.size() * 2), RATE, 16, 1};
    if (voice == nullptr || api.set_data(voice, &info) != 1) {
        return nullptr;
    }
    api.set_end_callback(1, voice, on_end);
    return voice;
}

// open_and_activate, then a voice with the samples; says what failed.
SORVANE_VOICE open_with_voice(uint32_t& provider, const std::vector<int16_t>& samples) {
    if (!open_and_activate(provider)) {
        return nullptr;
    }
    SORVANE_VOICE voice = voice_with(samples);
    if (voice == nullptr) {
        fail("the voice did not take its data");
    }
    return voice;
}

// The game's render thread starts a voice through its plain table without
// the host mutex, while another thread keeps calling under it.
int entry_without_mutex() {
    uint32_t provider = 0;
    const std::vector<int16_t> samples = tone(RATE, 0.3);
    SORVANE_VOICE voice = open_with_voice(provider, samples);
    if (voice == nullptr) {
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> other_calls{0};
    std::thread other([&] {
        while (!stop) {
            api.active_sample_count();
            ++other_calls;
            std::this_thread::sleep_for(5ms);
        }
    });
    bare.start(voice); // the misuse
    say_host_text();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (end_reports == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    const int calls_then = other_calls;
    std::this_thread::sleep_for(100ms);
    stop = true;
    other.join();
    std::printf("end reports: %d\n", end_reports.load());
    std::printf("the other thread went on: %s\n", other_calls > calls_then ? "yes" : "no");
    api.release(voice);
    api.activate(0);
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
    return end_reports == 1 && other_calls > calls_then ? 0 : 1;
}

// The game unloads the provider with a voice playing, forgetting to
// deactivate it; the host's timers would run on in the unloaded library.
int unload_active() {
    uint32_t provider = 0;
    const std::vector<int16_t> samples = tone(RATE, 2.0);
    SORVANE_VOICE voice = open_with_voice(provider, samples);
    if (voice == nullptr) {
        return 1;
    }
    api.set_loop_count(voice, 0); // loops until stopped
    api.start(voice);
    std::this_thread::sleep_for(200ms);
    vyr32_unload_provider(provider); // the misuse
    say_host_text();
    std::this_thread::sleep_for(500ms); // ten ticks of the stream timer
    std::printf("still loaded: %s\n",
                vyr32_find_provider(SORVANE_AUDIO_SERVICES) != 0 ? "yes" : "no");
    vyr32_shutdown();
    return 0;
}

// The game activates before it opens the host.
int activate_before_startup() {
    uint32_t provider = 0;
    if (!load(provider)) {
        return fail("the provider did not load");
    }
    api.startup();
    const int32_t early = api.activate(1); // the misuse
    say_host_text();
    std::printf("activation before start-up answered %d\n", early);
    if (vyr32_startup() == 0) {
        return fail("the host did not open");
    }
    const int32_t late = api.activate(1);
    std::printf("activation after start-up answered %d\n", late);
    api.activate(0);
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
    return early == SORVANE_NOT_ACTIVE && late == SORVANE_OK ? 0 : 1;
}

// The game shuts the host down with the provider active and a voice
// playing, then calls an entry it kept.
int shutdown_with_provider() {
    uint32_t provider = 0;
    const std::vector<int16_t> samples = tone(RATE, 2.0);
    SORVANE_VOICE voice = open_with_voice(provider, samples);
    if (voice == nullptr) {
        return 1;
    }
    api.start(voice);
    std::this_thread::sleep_for(200ms);
    vyr32_shutdown(); // the misuse
    say_host_text();
    const uint32_t status = api.status(voice); // and an entry after it
    say_host_text();
    std::printf("status after shut-down answered %u\n", static_cast<unsigned>(status));
    return 0;
}

// The game takes the host mutex and never gives it back, then shuts down
// and ends.
int mutex_kept_at_exit() {
    uint32_t provider = 0;
    if (!open_and_activate(provider)) {
        return 1;
    }
    api.activate(0);
    api.shutdown();
    vyr32_unload_provider(provider);
    ZOR_lock_mutex(); // the misuse
    vyr32_shutdown();
    say_host_text();
    return 0;
}

struct Scenario {
    const char* name;
    int (*run)();
};
const Scenario SCENARIOS[] = {
    {"entry_without_mutex", entry_without_mutex},
    {"unload_active", unload_active},
    {"activate_before_startup", activate_before_startup},
    {"shutdown_with_provider", shutdown_with_provider},
    {"mutex_kept_at_exit", mutex_kept_at_exit},
};

} // namespace

int main(int argc, char** argv) {
    for (const Scenario& scenario : SCENARIOS) {
        if (argc > 1 && std::strcmp(argv[1], scenario.name) == 0) {
            const int status = scenario.run();
            std::printf("host_misuse: %s done\n", scenario.name);
            return status;
        }
    }
    std::fprintf(stderr, "host_misuse: name a scenario\n");
    return 2;
}
