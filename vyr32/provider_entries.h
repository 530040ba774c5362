#pragma once

// Every entry of the provider's public header, bound by name through the
// stand-in host's broker. Each member is a Wrapper of the entry's signature:
// vyr32::Entry, which holds the host mutex around each call as the host does,
// or a caller's own wrapper of an Entry with the same bind.

#include <cstdint>

#include "sorvane/provider.h"
#include "vyr32/vyr32.h"

namespace vyr32 {

template <template <typename> class Wrapper> struct ProviderTable {
#define VYR32_PROVIDER_ENTRY(member, interface_name, name, result, parameters)                     \
    Wrapper<result parameters> member;
    SORVANE_ENTRIES(VYR32_PROVIDER_ENTRY)
#undef VYR32_PROVIDER_ENTRY

    // Binds every entry, calling lacking(name) for each the provider lacks;
    // answers whether it has them all.
    template <typename Lacking> bool bind(uint32_t provider, Lacking lacking) {
        bool all = true;
#define VYR32_PROVIDER_BIND(member, interface_name, name, result, parameters)                      \
    if (!member.bind(provider, interface_name, name)) {                                            \
        all = false;                                                                               \
        lacking(name);                                                                             \
    }
        SORVANE_ENTRIES(VYR32_PROVIDER_BIND)
#undef VYR32_PROVIDER_BIND
        return all;
    }

    bool bind(uint32_t provider) {
        return bind(provider, [](const char*) {});
    }
};

using ProviderEntries = ProviderTable<Entry>;

} // namespace vyr32
