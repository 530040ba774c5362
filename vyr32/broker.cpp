/*
 * Keeps the tables of entries that provider libraries register, and answers lookups by provider
 * handle, interface name and entry name. A load reserves a handle, publishes it in loading_handle
 * and loads the library, whose entry point fetches that handle and registers its tables under it.
 * broker_lock guards the shared lists and handle numbers; it is not recursive, so it is released
 * before a library is loaded or freed, as entry points call back in. load_lock is taken before it
 * and spans a whole load or unload.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

namespace {

// A registered interface: the broker's own copy of the rows and of every
// name, since the provider's table lives only during the call.
struct Interface {
    uint32_t provider;
    std::string name;
    std::vector<std::string> entry_names;
    std::vector<INTERFACE_ENTRY> rows; // names point into entry_names
};

struct Library {
    uint32_t handle;
    void* module; // null for a library the host did not load itself
};

std::mutex broker_lock;
std::recursive_mutex load_lock; // one load at a time, so the handle being handed out is known
std::vector<std::unique_ptr<Interface>> interfaces;
std::vector<Library> libraries;
// Counting starts at 1 because 0 means no provider, no load running or a failed load.
uint32_t next_handle = 1;
uint32_t loading_handle; // the handle of the library whose entry point runs now

// The caller must hold broker_lock, here and in the two helpers below.
bool known_provider(uint32_t handle) {
    for (const Library& library : libraries) {
        if (library.handle == handle) {
            return true;
        }
    }
    return false;
}

// The answer points into the shared list, so it may be used only until broker_lock is released. A
// null name finds nothing.
const Interface* find_interface(uint32_t provider, const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    for (const auto& entry : interfaces) {
        if (entry->provider == provider && entry->name == name) {
            return entry.get();
        }
    }
    return nullptr;
}

// Removes the provider's interfaces (all of them for a null name); answers how many.
int remove_interfaces(uint32_t provider, const char* name) {
    int removed = 0;
    // The index advances only when nothing was erased: with matches at 0 and 1, erasing the first
    // moves the second to 0, where the next pass finds it.
    for (size_t i = 0; i < interfaces.size();) {
        if (interfaces[i]->provider == provider &&
            (name == nullptr || interfaces[i]->name == name)) {
            interfaces.erase(interfaces.begin() + static_cast<ptrdiff_t>(i));
            ++removed;
        } else {
            ++i;
        }
    }
    return removed;
}

// The row as the application header declares it, field for field.
VYR32_ROW application_row(const INTERFACE_ENTRY& row) {
    // The name is copied as an address into the interface's own strings, so it is good only until
    // that interface is replaced, unregistered or dropped at unload.
    return {row.kind, row.name, row.token, row.subtype};
}
static_assert(sizeof(VYR32_ROW) == sizeof(INTERFACE_ENTRY));
static_assert(VYR32_ROW_FUNCTION == ENTRY_FUNCTION && VYR32_ROW_ATTRIBUTE == ENTRY_ATTRIBUTE);

} // namespace

extern "C" {

// Called by a library's entry point while it loads: the handle of that
// library. A library the host did not load itself gets a handle of its own.
VYR32_API uint32_t HOST_CALL NEX_provider_library_handle(void) {
    broker_lock.lock();
    uint32_t handle = loading_handle;
    if (handle == 0) {
        handle = next_handle++;
        // The null module makes the handle known for registering, while vyr32_unload_provider
        // refuses it. Each call outside a load makes another handle.
        libraries.push_back({handle, nullptr});
    }
    broker_lock.unlock();
    return handle;
}

VYR32_API int32_t HOST_CALL NEX_register_interface(uint32_t provider, const char* name,
                                                   int32_t count, const INTERFACE_ENTRY* table) {
    // A count of 0 with a null table is accepted and registers an empty interface, for which
    // vyr32_interface_rows answers 0 rather than -1.
    if (name == nullptr || count < 0 || (count > 0 && table == nullptr)) {
        report_fault("register_interface with a bad argument");
        return 0;
    }
    auto copy = std::make_unique<Interface>();
    copy->provider = provider;
    copy->name = name;
    copy->entry_names.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const char* entry_name = reinterpret_cast<const char*>(table[i].name);
        copy->entry_names.emplace_back(entry_name != nullptr ? entry_name : "");
    }
    copy->rows.assign(table, table + count);
    // Names are pointed at only once all are stored: a short string may hold its characters inside
    // itself, so moving it would leave the pointer behind.
    for (int32_t i = 0; i < count; ++i) {
        copy->rows[static_cast<size_t>(i)].name =
            reinterpret_cast<uintptr_t>(copy->entry_names[static_cast<size_t>(i)].c_str());
    }

    broker_lock.lock();
    bool known = known_provider(provider);
    // Removal and insertion happen under one hold of the lock, so a lookup meets the old table or
    // the new one, never a gap between them.
    if (known) {
        remove_interfaces(provider, name); // registering again replaces the table
        interfaces.push_back(std::move(copy));
    }
    broker_lock.unlock();
    if (!known) {
        report_fault("register_interface(\"%s\") with unknown provider handle %u", name, provider);
        return 0;
    }
    return 1;
}

// A null name removes every interface of the provider.
VYR32_API int32_t HOST_CALL NEX_unregister_interface(uint32_t provider, const char* name,
                                                     int32_t /*count*/,
                                                     const INTERFACE_ENTRY* /*table*/) {
    broker_lock.lock();
    bool known = known_provider(provider);
    int removed = known ? remove_interfaces(provider, name) : 0;
    broker_lock.unlock();
    if (!known) {
        report_fault("unregister_interface with unknown provider handle %u", provider);
        return 0;
    }
    return removed > 0 ? 1 : 0;
}

VYR32_API uint32_t vyr32_load_provider(const char* path) {
    load_lock.lock();
    broker_lock.lock();
    uint32_t handle = next_handle++;
    // Listed before the load, so that known_provider accepts the handle when the library's entry
    // point registers under it.
    libraries.push_back({handle, nullptr});
    loading_handle = handle;
    broker_lock.unlock();

    uint32_t failure = 0;
    void* module = platform::load_library(path, &failure);

    broker_lock.lock();
    loading_handle = 0;
    uint32_t answer = 0;
    // The new handle's own row still has a null module and cannot match. If a library was loaded
    // as 1 and is loaded again as 2, this finds 1, the next loop erases row 2, and 1 is the
    // answer.
    for (size_t i = 0; i < libraries.size(); ++i) {
        if (module != nullptr && libraries[i].module == module) {
            answer = libraries[i].handle; // already loaded: its entry point did not run again
            break;
        }
    }
    for (size_t i = 0; i < libraries.size(); ++i) {
        if (libraries[i].handle == handle) {
            if (module == nullptr || answer != 0) {
                libraries.erase(libraries.begin() + static_cast<ptrdiff_t>(i));
            } else {
                libraries[i].module = module;
                answer = handle;
            }
            break;
        }
    }
    broker_lock.unlock();
    load_lock.unlock();

    if (module == nullptr) {
        char text[300];
        snprintf(text, sizeof text, "cannot load provider %s (error %u)", path,
                 static_cast<unsigned>(failure));
        set_error_text(text);
        return 0;
    }
    if (answer != handle) {
        platform::free_library(module); // drop the extra reference of the repeated load
    }
    return answer;
}

VYR32_API void vyr32_unload_provider(uint32_t provider) {
    load_lock.lock();
    broker_lock.lock();
    void* module = nullptr;
    for (const Library& library : libraries) {
        if (library.handle == provider) {
            module = library.module;
        }
    }
    broker_lock.unlock();
    // Null covers both an unlisted handle and a library the host did not load itself; neither is
    // freed.
    if (module == nullptr) {
        load_lock.unlock();
        report_fault("unload of unknown provider handle %u", provider);
        return;
    }
    // broker_lock is free here and the library still listed, so its entry point can unregister its
    // interfaces while it is being unloaded.
    platform::free_library(module);

    broker_lock.lock();
    // Rows left behind would point into unloaded code: drop them, and say so.
    int left = remove_interfaces(provider, nullptr);
    for (size_t i = 0; i < libraries.size(); ++i) {
        if (libraries[i].handle == provider) {
            libraries.erase(libraries.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    }
    broker_lock.unlock();
    load_lock.unlock();
    if (left > 0) {
        report_fault("provider %u left %d interfaces registered at unload", provider, left);
    }
}

VYR32_API uint32_t vyr32_find_provider(const char* interface_name) {
    uint32_t handle = 0;
    broker_lock.lock();
    // The earliest registration wins. Registering again moves an interface to the end, so if 1 and
    // then 2 offer the same name, 1 is found until it registers again, after which 2 is.
    for (const auto& entry : interfaces) {
        if (interface_name != nullptr && entry->name == interface_name) {
            handle = entry->provider;
            break;
        }
    }
    broker_lock.unlock();
    return handle;
}

VYR32_API int32_t vyr32_interface_rows(uint32_t provider, const char* interface_name) {
    broker_lock.lock();
    const Interface* found = find_interface(provider, interface_name);
    int32_t rows = found != nullptr ? static_cast<int32_t>(found->rows.size()) : -1;
    broker_lock.unlock();
    return rows;
}

VYR32_API int32_t vyr32_interface_row(uint32_t provider, const char* interface_name, int32_t index,
                                      VYR32_ROW* row) {
    int32_t answer = 0;
    broker_lock.lock();
    const Interface* found = find_interface(provider, interface_name);
    if (found != nullptr && index >= 0 && static_cast<size_t>(index) < found->rows.size()) {
        if (row != nullptr) {
            *row = application_row(found->rows[static_cast<size_t>(index)]);
        }
        answer = 1;
    }
    broker_lock.unlock();
    return answer;
}

VYR32_API int32_t vyr32_find_entry(uint32_t provider, const char* interface_name,
                                   const char* entry_name, VYR32_ROW* row) {
    int32_t answer = 0;
    broker_lock.lock();
    const Interface* found = find_interface(provider, interface_name);
    if (found != nullptr && entry_name != nullptr) {
        for (size_t i = 0; i < found->rows.size(); ++i) {
            // entry_names and rows run in parallel, so i serves for both; of duplicate names the
            // first wins.
            if (found->entry_names[i] == entry_name) {
                if (row != nullptr) {
                    *row = application_row(found->rows[i]);
                }
                answer = 1;
                break;
            }
        }
    }
    broker_lock.unlock();
    return answer;
}
}
