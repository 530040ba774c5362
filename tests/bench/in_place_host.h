#pragma once

// What the programs that time the provider in place under Wine share: the
// provider loaded into the stand-in host and activated as a game does it,
// a failure said with the host's last error, the provider let go again,
// and the median of rounds.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sorvane/provider.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

// Says what failed, and why by the host's account; answers the exit status.
inline int host_failure(const char* program, const char* what) {
    char text[256];
    vyr32_last_error(text, sizeof text);
    std::fprintf(stderr, "%s: %s (host: %s)\n", program, what, text);
    return 1;
}

// Opens the host's output, loads library and activates it; answers whether
// it did, having said what failed if not.
inline bool load_and_activate(const char* program, const char* library, vyr32::ProviderEntries& api,
                              uint32_t& provider) {
    const char* failed = nullptr;
    if (vyr32_startup() == 0) {
        failed = "the host's output did not open";
    } else if ((provider = vyr32_load_provider(library)) == 0) {
        failed = "the provider did not load";
    } else if (!api.bind(provider)) {
        failed = "the provider lacks an entry";
    } else {
        api.startup();
        if (api.activate(1) != SORVANE_OK) {
            failed = "activation failed";
        }
    }
    if (failed != nullptr) {
        host_failure(program, failed);
    }
    return failed == nullptr;
}

// The other end of load_and_activate, once the program has released what
// it made.
inline void deactivate_and_unload(vyr32::ProviderEntries& api, uint32_t provider) {
    api.activate(0);
    api.shutdown();
    vyr32_unload_provider(provider);
    vyr32_shutdown();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
