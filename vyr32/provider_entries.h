#pragma once

// Every entry of the provider's public header, bound by name through the
// stand-in host's broker; each call holds the host mutex, as the host does
// around every entry call.

#include <cstdint>

#include "sorvane/provider.h"
#include "vyr32/vyr32.h"

namespace vyr32 {

struct ProviderEntries {
#define VYR32_PROVIDER_ENTRY(member, interface_name, name, result, parameters)                     \
    Entry<result parameters> member;
    SORVANE_ENTRIES(VYR32_PROVIDER_ENTRY)
#undef VYR32_PROVIDER_ENTRY

    // False if the provider lacks any of them.
    bool bind(uint32_t provider) {
#define VYR32_PROVIDER_BIND(member, interface_name, name, result, parameters)                      \
    &&member.bind(provider, interface_name, name)
        return true SORVANE_ENTRIES(VYR32_PROVIDER_BIND);
#undef VYR32_PROVIDER_BIND
    }
};

} // namespace vyr32
