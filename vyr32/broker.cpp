/*
 * Keeps two lists, the provider libraries and the interfaces they have registered, and answers
 * applications' lookups from its own copies. Loading lists the library before its entry point
 * runs, so that the entry point can ask for its handle and register tables under it. Each function
 * row then gets a gate, and lookups hand out the gate's address instead of the provider's own.
 * Unloading goes the other way: deactivate, release timers, shut the gates, free the library, then
 * drop its rows. broker_lock guards both lists and the handle counters, and is let go around calls
 * into a library; load_lock spans a whole load or unload.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sorvane/provider.h"
#include "vyr32/internal.h"
#include "vyr32/platform.h"
#include "vyr32/vyr32.h"

namespace {

// A registered interface: the broker's own copy of the rows and of every
// name, since the provider's table lives only during the call.
struct Interface {
    uint32_t provider;
    std::string name;
    // Holds one text per row under the same index, with an empty text for a row registered without
    // a name.
    std::vector<std::string> entry_names;
    std::vector<INTERFACE_ENTRY> rows; // names point into entry_names
    std::vector<uintptr_t> handed;     // each row's token as applications get it: a gate
};

struct Library {
    uint32_t handle;
    void* module;   // null for a library the host did not load itself
    uintptr_t base; // its image, for telling its code from others'
    uint32_t size;
    // As passed to vyr32_load_provider; empty while the entry point runs and for a library the
    // host did not load itself.
    std::string path;
    bool closing = false; // being unloaded: its gates are shut
};

// Not recursive. The helpers in this namespace expect the caller to hold it, while provider_at,
// provider_name and provider_loaded take it themselves and must be called without it.
std::mutex broker_lock;
// Unloading takes it too, so no other thread can free or unlist a library between the steps of a
// load or unload.
std::recursive_mutex load_lock; // one load at a time, so the handle being handed out is known
// Growing or erasing here moves only the owning pointers, so a name address handed to an
// application stays good until its own interface is erased.
std::vector<std::unique_ptr<Interface>> interfaces;
std::vector<Library> libraries;
// Counts up from 1, which leaves 0 free to mean "no provider" in the answers and "no load running"
// in loading_handle.
uint32_t next_handle = 1;
uint32_t loading_handle; // the handle of the library whose entry point runs now

// A library whose entry point is still running counts as known, because its row is added before
// the load begins.
bool known_provider(uint32_t handle) {
    for (const Library& library : libraries) {
        if (library.handle == handle) {
            return true;
        }
    }
    return false;
}

// The pointer is good only while broker_lock stays held, since another thread may replace or
// remove the interface afterwards.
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
    for (size_t i = 0; i < interfaces.size();) {
        // After an erase the next element slides into place i, so i advances only when nothing was
        // removed. Erasing index 1 of three leaves the former index 2 at 1, still to be tested.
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

// The row as the application header declares it, field for field, with the
// gate in place of the provider's own function.
VYR32_ROW application_row(const Interface& found, size_t i) {
    const INTERFACE_ENTRY& row = found.rows[i];
    return {row.kind, row.name, found.handed[i], row.subtype};
}

// Points into a vector of values, which a later push_back or erase can move. Use it only under the
// same hold of broker_lock, and look it up again after letting go.
Library* find_library(uint32_t handle) {
    for (Library& library : libraries) {
        if (library.handle == handle) {
            return &library;
        }
    }
    return nullptr;
}

// The provider's own Y3D_activate, or null.
using Activate = int32_t(HOST_CALL*)(int32_t);
// Reads the token from rows, not from handed, so a call through the answer goes straight to the
// provider and not through a gate.
Activate provider_activate(uint32_t provider) {
    const Interface* found = find_interface(provider, SORVANE_AUDIO_SERVICES);
    if (found == nullptr) {
        return nullptr;
    }
    for (size_t i = 0; i < found->rows.size(); ++i) {
        if (found->rows[i].kind == ENTRY_FUNCTION && found->entry_names[i] == "Y3D_activate") {
            return reinterpret_cast<Activate>(found->rows[i].token);
        }
    }
    return nullptr;
}
// application_row copies the kind unchanged, so both headers must agree on its values as well as
// on the row's size.
static_assert(sizeof(VYR32_ROW) == sizeof(INTERFACE_ENTRY));
static_assert(VYR32_ROW_FUNCTION == ENTRY_FUNCTION && VYR32_ROW_ATTRIBUTE == ENTRY_ATTRIBUTE);

} // namespace

uint32_t provider_at(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::lock_guard<std::mutex> hold(broker_lock);
    for (const Library& library : libraries) {
        // One unsigned comparison covers both ends: an address below base wraps to a huge number.
        // With base 0x10000000 and size 0x5000, 0x10004FFF gives 0x4FFF and is inside, while
        // 0x0FFFFFFF wraps to the top of the range and is outside. A library still in its entry
        // point has no module recorded yet and is not found.
        if (library.module != nullptr && at - library.base < library.size) {
            return library.handle;
        }
    }
    return 0;
}

// Writes the part of the path after the last slash of either kind, cut to size; "C:\a/b.dll" gives
// "b.dll". An unknown handle, or one without a path, gives a text such as "provider 3". Answers
// out, so the call can stand inside another.
const char* provider_name(uint32_t provider, char* out, uint32_t size) {
    std::lock_guard<std::mutex> hold(broker_lock);
    const Library* library = find_library(provider);
    if (library != nullptr && !library->path.empty()) {
        const size_t slash = library->path.find_last_of("\\/");
        snprintf(out, size, "%s",
                 library->path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    } else {
        snprintf(out, size, "provider %u", static_cast<unsigned>(provider));
    }
    return out;
}

bool provider_loaded(uint32_t provider) {
    std::lock_guard<std::mutex> hold(broker_lock);
    const Library* library = find_library(provider);
    return library != nullptr && !library->closing;
}

// An active provider's timer callbacks lie in its code, which the unload
// takes away: it is deactivated first, as the application should have done,
// and any timer it still leaves is released.
void unload_provider(uint32_t provider, const char* during) {
    std::lock_guard<std::recursive_mutex> loading(load_lock);
    // Everything needed later is copied out under the lock, because the Library pointer cannot be
    // relied on once it is released.
    broker_lock.lock();
    Library* library = find_library(provider);
    void* module = library != nullptr ? library->module : nullptr;
    const uintptr_t base = module != nullptr ? library->base : 0;
    const uint32_t size = module != nullptr ? library->size : 0;
    Activate activate = module != nullptr ? provider_activate(provider) : nullptr;
    broker_lock.unlock();
    // Libraries the host did not load itself have a null module and end here as well: there is
    // nothing to free for them.
    if (module == nullptr) {
        report_fault("vyr32_unload_provider of unknown provider handle %u",
                     static_cast<unsigned>(provider));
        return;
    }
    const bool active = timers_calling_into(base, size) > 0;
    if (active && activate != nullptr) {
        // Provider entries run with the host mutex held, and this direct call has to see to that
        // itself. broker_lock is free by now, so the provider may call back into the broker.
        owned_lock_enter(host_mutex);
        activate(0);
        owned_lock_leave(host_mutex);
    }
    // Counted after the deactivation and before the release: these are the timers that
    // Y3D_activate(0) did not remove, and the number goes into the report.
    const uint32_t left_timers = timers_calling_into(base, size);
    timers_release_into(base, size);
    char name[64];
    provider_name(provider, name, sizeof name);
    char timers_note[64] = "";
    if (left_timers > 0) {
        snprintf(timers_note, sizeof timers_note, "; its %u timers still registered were released",
                 static_cast<unsigned>(left_timers));
    }
    // A null during means the application asked for this one unload; otherwise it names the call
    // that is unloading everything. An application's unload of an inactive provider passes all
    // three branches without a report.
    if (during == nullptr && active) {
        report_fault("vyr32_unload_provider of provider %u (%s), which is still active: "
                     "deactivated first with its Y3D_activate(0), then unloaded%s; deactivate a "
                     "provider before unloading it",
                     static_cast<unsigned>(provider), name, timers_note);
    } else if (during != nullptr && active) {
        report_fault("%s with provider %u (%s) still active: deactivated with its "
                     "Y3D_activate(0) and unloaded%s; deactivate and unload providers before "
                     "shutting the host down",
                     during, static_cast<unsigned>(provider), name, timers_note);
    } else if (during != nullptr) {
        report_fault("%s with provider %u (%s) still loaded: unloaded%s; unload providers before "
                     "shutting the host down",
                     during, static_cast<unsigned>(provider), name, timers_note);
    }

    broker_lock.lock();
    // Set before the gates are refreshed, and both before the code goes away, so that
    // provider_loaded already answers false at the refresh. The row is looked up afresh because
    // the list may have moved while the lock was free.
    find_library(provider)->closing = true;
    broker_lock.unlock();
    gates_refresh();
    // Freeing can run the library's exit code, which may unregister its interfaces. That needs
    // broker_lock free and the handle still known, so the row is erased only afterwards.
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
    if (left > 0) {
        report_fault("provider %u left %d interfaces registered at unload", provider, left);
    }
}

void unload_every_provider(const char* during) {
    // The handles are collected first because unload_provider takes broker_lock itself and erases
    // from libraries, which would break a loop running over that list.
    std::vector<uint32_t> loaded;
    broker_lock.lock();
    for (const Library& library : libraries) {
        if (library.module != nullptr) {
            loaded.push_back(library.handle);
        }
    }
    broker_lock.unlock();
    for (uint32_t provider : loaded) {
        unload_provider(provider, during);
    }
}

extern "C" {

// Called by a library's entry point while it loads: the handle of that
// library. A library the host did not load itself gets a handle of its own.
VYR32_API uint32_t HOST_CALL NEX_provider_library_handle(void) {
    broker_lock.lock();
    uint32_t handle = loading_handle;
    // Outside a load, each call makes a new handle and a row with a null module. During a load,
    // repeated calls answer the same handle.
    if (handle == 0) {
        handle = next_handle++;
        libraries.push_back({handle, nullptr, 0, 0, "", false});
    }
    broker_lock.unlock();
    return handle;
}

VYR32_API int32_t HOST_CALL NEX_register_interface(uint32_t provider, const char* name,
                                                   int32_t count, const INTERFACE_ENTRY* table) {
    // A count of 0 is accepted, even with a null table: the interface then exists with no rows,
    // and vyr32_interface_rows answers 0 for it, not -1.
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
    // Addresses are taken only once all the names are in place. A short text can lie inside its
    // string object, so a vector that grew after this point could leave the rows pointing at freed
    // memory.
    for (int32_t i = 0; i < count; ++i) {
        copy->rows[static_cast<size_t>(i)].name =
            reinterpret_cast<uintptr_t>(copy->entry_names[static_cast<size_t>(i)].c_str());
    }

    // Asked before any gate is made, so an unknown handle gets none. The copy is still private to
    // this call, which lets its gates be filled in without the lock.
    broker_lock.lock();
    bool known = known_provider(provider);
    broker_lock.unlock();
    if (known) {
        for (const INTERFACE_ENTRY& row : copy->rows) {
            copy->handed.push_back(
                row.kind == ENTRY_FUNCTION
                    ? gate_for(provider, name, reinterpret_cast<const char*>(row.name), row.token)
                    : row.token);
        }
    }
    broker_lock.lock();
    if (known) {
        // Removal and insertion share one hold of the lock, so a lookup finds the old table or the
        // new one, never a gap. A table registered again moves to the end of the list, which
        // matters to vyr32_find_provider.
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
    // Only the handle and the name decide; count and table are ignored. A known provider with
    // nothing to remove gets 0 without a report.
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
    // The row and loading_handle must be in place before the library loads, because its entry
    // point runs inside load_library and calls back for both. Those calls take broker_lock, so it
    // is released first; load_lock stays held.
    libraries.push_back({handle, nullptr, 0, 0, "", false});
    loading_handle = handle;
    broker_lock.unlock();

    uint32_t failure = 0;
    void* module = platform::load_library(path, &failure);

    broker_lock.lock();
    loading_handle = 0;
    uint32_t answer = 0;
    for (size_t i = 0; i < libraries.size(); ++i) {
        // Loading a library again yields the same module, so a match means an earlier load. If the
        // first load got handle 1, the second reserves 2, finds the module under 1, erases row 2
        // and answers 1. The new row cannot match itself, its module being null until below.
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
                // On Windows a module handle is the address where the image is loaded, which
                // provider_at and the timer checks use as the start of the library's code.
                libraries[i].base = reinterpret_cast<uintptr_t>(module);
                libraries[i].size = platform::image_size(module);
                libraries[i].path = path;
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
    // Each successful load adds a reference to the module. Dropping the repeated one leaves a
    // single reference, so one unload is enough to free the library.
    if (answer != handle) {
        platform::free_library(module); // drop the extra reference of the repeated load
    }
    return answer;
}

VYR32_API void vyr32_unload_provider(uint32_t provider) {
    unload_provider(provider, nullptr);
}

VYR32_API uint32_t vyr32_find_provider(const char* interface_name) {
    uint32_t handle = 0;
    broker_lock.lock();
    // Goes in order of registration, so among several providers of one interface the earliest
    // still listed is answered.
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
    // The index is checked even when row is null, so a caller can pass null just to ask whether
    // the row exists.
    if (found != nullptr && index >= 0 && static_cast<size_t>(index) < found->rows.size()) {
        if (row != nullptr) {
            *row = application_row(*found, static_cast<size_t>(index));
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
            // The comparison is exact, including case, and if two rows share a name the one with
            // the lower index is answered.
            if (found->entry_names[i] == entry_name) {
                if (row != nullptr) {
                    *row = application_row(*found, i);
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
