// Makes the provider crash the way a game can make it crash, and reads the
// crash as a crash reporter does (tests/e2e/stack_walk.h): the stack walked
// by dbghelp, each frame named from the PDBs found on the symbol path.
//   crash_walk freed SYMBOL_PATH       a voice's data freed while it plays:
//                                      the crash is on the host's timer thread
//   crash_walk unreadable SYMBOL_PATH  a voice started on data the program
//                                      cannot read: the crash is under its call
// Exits with status 3 after the walk, 1 when nothing crashed.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/e2e/stack_walk.h"
#include "vyr32/provider_entries.h"

namespace {

struct Provider {
    vyr32::ProviderEntries api;
    SORVANE_VOICE voice = nullptr;
};

bool open_provider(Provider& provider) {
    if (vyr32_startup() == 0) {
        std::fprintf(stderr, "crash_walk: the host's output did not open\n");
        return false;
    }
    const uint32_t handle = vyr32_load_provider(SORVANE_DLL_NAME);
    if (handle == 0 || !provider.api.bind(handle)) {
        std::fprintf(stderr, "crash_walk: %s did not load with every entry\n", SORVANE_DLL_NAME);
        return false;
    }
    provider.api.startup();
    if (provider.api.activate(1) != SORVANE_OK) {
        std::fprintf(stderr, "crash_walk: activation failed\n");
        return false;
    }
    provider.voice = provider.api.allocate();
    return provider.voice != nullptr;
}

constexpr uint32_t DATA_BYTES = 65536;

void bind_looping(Provider& provider, void* data) {
    SORVANE_SAMPLE_INFO info{SORVANE_FORMAT_PCM, data, DATA_BYTES, 22050, 16, 1};
    provider.api.set_data(provider.voice, &info);
    provider.api.set_loop_count(provider.voice, 0);
}

// The timer thread's next refill reads the freed pages.
[[gnu::noinline]] void free_while_playing(Provider& provider) {
    void* data = map_pages(DATA_BYTES, true);
    std::memset(data, 0x40, DATA_BYTES);
    bind_looping(provider, data);
    provider.api.start(provider.voice);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    unmap_pages(data);
    std::this_thread::sleep_for(std::chrono::seconds(5));
}

// The start fills the voice's buffer from the data at once, on this thread.
[[gnu::noinline]] void start_on_unreadable_data(Provider& provider) {
    void* data = map_pages(DATA_BYTES, false);
    bind_looping(provider, data);
    provider.api.start(provider.voice);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 ||
        (std::strcmp(argv[1], "freed") != 0 && std::strcmp(argv[1], "unreadable") != 0)) {
        std::fprintf(stderr, "usage: crash_walk freed|unreadable SYMBOL_PATH\n");
        return 2;
    }
    walk_stack_on_crash(argv[2]);
    Provider provider;
    if (!open_provider(provider)) {
        return 1;
    }
    if (std::strcmp(argv[1], "freed") == 0) {
        free_while_playing(provider);
    } else {
        start_on_unreadable_data(provider);
    }
    std::fprintf(stderr, "crash_walk: %s: nothing crashed\n", argv[1]);
    return 1;
}
