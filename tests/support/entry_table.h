#pragma once

// Every entry of the provider as the host reaches it: looked up by name in
// the rows the fake broker received, one member per entry of the public
// list. The public list types voices and 3D objects as void*; the members
// take the provider's own records instead, as its functions do, because a
// call through a pointer of another function type is undefined (and UBSan's
// function check stops it). No GoogleTest here: the fuzz target uses it too.
// Its users load the provider afresh for each case: the test hooks come with
// it.

#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/testing.h"
#include "sorvane/provider.h"
#include "tests/fakes/fake_host.h"
#include "tests/support/object_handle.h"

// The public list's handle types, read as the provider's while the list is
// expanded below.
#define SORVANE_VOICE SAMPLE3D*
#define SORVANE_OBJECT OBJECT3D*

struct EntryTable {
#define ENTRY_MEMBER(member, interface_name, name, result, parameters)                             \
    result(HOST_CALL* member) parameters = nullptr;
    SORVANE_ENTRIES(ENTRY_MEMBER)
#undef ENTRY_MEMBER
};

// The table from the broker's rows as they stand; each entry it finds no row
// for is named in missing, as "interface: name", and left null.
inline EntryTable registered_entries(std::vector<std::string>& missing) {
    EntryTable table;
#define ENTRY_LOOKUP(member, interface_name, name, result, parameters)                             \
    table.member = fake::entry<decltype(table.member)>(interface_name, name);                      \
    if (table.member == nullptr) {                                                                 \
        missing.push_back(std::string(interface_name) + ": " + name);                              \
    }
    SORVANE_ENTRIES(ENTRY_LOOKUP)
#undef ENTRY_LOOKUP
    return table;
}

#undef SORVANE_VOICE
#undef SORVANE_OBJECT

struct EntryName {
    const char* interface_name;
    const char* name;
};

// Every entry's interface and name, in the public list's order.
#define ENTRY_NAME(member, in_interface, named, result, parameters)                                \
    {.interface_name = in_interface, .name = named},
inline constexpr EntryName ENTRY_NAMES[] = {SORVANE_ENTRIES(ENTRY_NAME)};
#undef ENTRY_NAME
