// The stand-in host library on the real 32-bit target: its broker with a
// probe provider and with sorvane.dll, preferences, locks, error text,
// timers, and the DirectSound output. Run inside the audio session, since
// the output needs a sound device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/host_library.h"
#include "host/wave_format.h"
#include "sorvane/provider.h"
#include "tests/e2e/debug_lines.h"
#include "tests/e2e/probe_provider.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

namespace {

using namespace std::chrono_literals;

// With no buffer and a size of zero, vyr32_faults gives back only the count. Tests compare it with
// an earlier reading rather than a fixed number, since other tests in the same process provoke
// faults on purpose.
uint32_t fault_count() {
    return vyr32_faults(nullptr, 0);
}

std::string last_fault() {
    char text[256];
    vyr32_faults(text, sizeof text);
    return text;
}

std::string last_error() {
    char text[256];
    vyr32_last_error(text, sizeof text);
    return text;
}

const char* row_name(const VYR32_ROW& row) {
    return reinterpret_cast<const char*>(row.name);
}

// What the host says from here on: its debug lines, without their "vyr32: ".
class Said {
  public:
    // Marks the current end of the debug lines; lines() later returns only what was added after
    // it. Assigning a fresh Said to an existing one moves the mark forward, so one test can check
    // several stretches in turn.
    Said() : from_(debug_lines().size()) {}
    std::vector<std::string> lines() const {
        std::vector<std::string> all = debug_lines();
        std::vector<std::string> ours;
        for (size_t i = from_; i < all.size(); ++i) {
            // Searching backwards from position 0 can match only at the very start, so this is a
            // prefix test. Lines from other sources are skipped, as are lines that merely mention
            // the prefix further in.
            if (all[i].rfind("vyr32: ", 0) == 0) {
                // The prefix "vyr32: " is seven characters long, so "vyr32: provider 3 left"
                // becomes "provider 3 left".
                ours.push_back(all[i].substr(7));
            }
        }
        return ours;
    }

  private:
    size_t from_;
};

// Each line matches its pattern, in order, and there are no others; the
// last is also the host's error text.
void expect_said(const Said& said, const std::vector<std::string>& patterns) {
    // Taken once, so that the count and the texts below come from the same snapshot even if
    // another thread adds a line meanwhile.
    const std::vector<std::string> lines = said.lines();
    // Keeps the loop from indexing past the shorter list. A failure here returns from this helper
    // only; the calling test goes on, which lets it still join its threads and unload its
    // providers.
    ASSERT_EQ(lines.size(), patterns.size()) << (lines.empty() ? "" : lines.back());
    for (size_t i = 0; i < lines.size(); ++i) {
        // regex_match has to match the whole line, not a part of it. Patterns therefore escape
        // literal parentheses and dots, and write \\d+ where a thread number varies.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << lines[i] << "\n  against " << patterns[i];
    }
    // With an empty pattern list the host is expected to stay silent, and the error text may then
    // date from anything earlier, so it is not compared.
    if (!lines.empty()) {
        EXPECT_EQ(last_error(), lines.back());
    }
}

// The comma expression runs keep_debug_lines() while the globals are initialised, before any test
// body, so that Said has lines to count from the first test on. The 0 only gives the variable a
// value.
const int keeping_debug_lines = (keep_debug_lines(), 0);

// ---- the broker -----------------------------------------------------------

class Broker : public ::testing::Test {
  protected:
    void SetUp() override {
        probe = vyr32_load_provider(PROBE_LIBRARY);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on a
        // loaded probe. TearDown still runs and has to cope with a zero handle.
        ASSERT_NE(probe, 0u) << last_error();
    }
    void TearDown() override {
        // Zero means that loading failed or that the test has unloaded the probe itself. A test
        // that unloads must clear the member, or the handle would be unloaded twice.
        if (probe != 0) {
            vyr32_unload_provider(probe);
        }
    }
    uint32_t probe = 0;
};

TEST_F(Broker, KeepsItsOwnCopyOfTheRowsAndNames) {
    // The probe wiped its table and names right after registering them.
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), probe);
    ASSERT_EQ(vyr32_interface_rows(probe, PROBE_SERVICES), PROBE_ROWS);
    VYR32_ROW row{};
    ASSERT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, 0, &row), 1);
    EXPECT_EQ(row.kind, ENTRY_ATTRIBUTE);
    EXPECT_STREQ(row_name(row), PROBE_ATTRIBUTE);
    EXPECT_EQ(row.token, PROBE_ATTRIBUTE_TOKEN);
    EXPECT_EQ(row.subtype, PROBE_ATTRIBUTE_SUBTYPE);
    // Valid indexes run from 0 to PROBE_ROWS - 1. The two calls at the end ask just outside both
    // ends, PROBE_ROWS and -1, and must answer 0.
    ASSERT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, PROBE_ROWS - 1, &row), 1);
    EXPECT_EQ(row.kind, ENTRY_FUNCTION);
    EXPECT_STREQ(row_name(row), PROBE_SUM);
    EXPECT_NE(row.token, 0u);
    EXPECT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, PROBE_ROWS, &row), 0);
    EXPECT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, -1, &row), 0);
}

TEST_F(Broker, LooksEntriesUpByInterfaceAndName) {
    VYR32_ROW row{};
    ASSERT_EQ(vyr32_find_entry(probe, PROBE_SERVICES, PROBE_DOUBLE_PLUS_ONE, &row), 1);
    EXPECT_STREQ(row_name(row), PROBE_DOUBLE_PLUS_ONE);
    EXPECT_EQ(vyr32_find_entry(probe, PROBE_SERVICES, "probe_missing", &row), 0);
    // PROBE_SUM exists, but under PROBE_SERVICES. Asking for it under another interface must fail,
    // so a name counts only within its own interface.
    EXPECT_EQ(vyr32_find_entry(probe, PROBE_LEFTOVERS, PROBE_SUM, &row), 0);
    EXPECT_EQ(vyr32_find_entry(probe + 1000, PROBE_SERVICES, PROBE_SUM, &row), 0);
    EXPECT_EQ(vyr32_find_provider("no such interface"), 0u);
    // An interface the provider does not have answers -1, which keeps it apart from a row count.
    EXPECT_EQ(vyr32_interface_rows(probe, "no such interface"), -1);
}

TEST_F(Broker, CallsEntriesWithTheirConventionUnderTheHostMutex) {
    vyr32::Entry<int32_t(int32_t)> twice;
    ASSERT_TRUE(twice.bind(probe, PROBE_SERVICES, PROBE_DOUBLE_PLUS_ONE));
    // The entry doubles and adds one: 2 * 20 + 1 = 41.
    EXPECT_EQ(twice(20), 41);

    vyr32::Entry<int32_t()> held;
    ASSERT_TRUE(held.bind(probe, PROBE_SERVICES, PROBE_MUTEX_HELD));
    // The entry reports from the inside that the mutex is held, and the check after it that this
    // thread no longer holds it. Entry thus takes the mutex for the length of the call and gives
    // it back.
    EXPECT_EQ(held(), 1);
    EXPECT_EQ(vyr32_holds_mutex(), 0);

    vyr32::Entry<void(float, float, float, float*)> sum;
    ASSERT_TRUE(sum.bind(probe, PROBE_SERVICES, PROBE_SUM));
    float out = 0.0f;
    // 1.5 + 2.25 - 0.75 = 3.0, and each of these values is exact in a float. Three floats and a
    // pointer on the stack show that caller and entry agree on the calling convention.
    sum(1.5f, 2.25f, -0.75f, &out);
    EXPECT_FLOAT_EQ(out, 3.0f);

    vyr32::Entry<int32_t()> attribute;
    // The token of an attribute row is a value and not a function's address, so bind must refuse
    // it and leave the Entry false; calling through it would jump to that number.
    EXPECT_FALSE(attribute.bind(probe, PROBE_SERVICES, PROBE_ATTRIBUTE));
    EXPECT_FALSE(attribute);
}

TEST_F(Broker, UnloadDropsEveryTableAndReportsWhatTheLibraryLeft) {
    uint32_t faults = fault_count();
    vyr32_unload_provider(probe);
    uint32_t old = probe;
    // Cleared so that TearDown does not unload the old handle again; old keeps the number for the
    // queries below.
    probe = 0;
    EXPECT_EQ(vyr32_interface_rows(old, PROBE_SERVICES), -1);
    // The probe leaves this interface registered when it goes. The host must drop the table all
    // the same, since its functions vanish with the library, and count the omission as one fault.
    EXPECT_EQ(vyr32_interface_rows(old, PROBE_LEFTOVERS), -1);
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), 0u);
    EXPECT_EQ(fault_count(), faults + 1);
    EXPECT_NE(last_fault().find("left 1 interfaces"), std::string::npos) << last_fault();

    probe = vyr32_load_provider(PROBE_LIBRARY);
    // A new load gets a new number, so a stale handle kept from the earlier load cannot reach the
    // new tables. The member holds the new handle, which TearDown then unloads.
    EXPECT_NE(probe, old);
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), probe);
}

TEST_F(Broker, ALoadedLibraryLoadedAgainKeepsItsHandle) {
    EXPECT_EQ(vyr32_load_provider(PROBE_LIBRARY), probe);
    vyr32_unload_provider(probe); // the second load took no reference of its own
    probe = 0;
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), 0u);
}

TEST(BrokerCalls, RefuseUnknownHandlesAndBadArguments) {
    // The row itself is well formed, so the first refusal can only come from the handle. The
    // second call adds a null name and the third tries to unregister; each of the three adds one
    // fault.
    INTERFACE_ENTRY row = {ENTRY_ATTRIBUTE, reinterpret_cast<uintptr_t>("x"), 1, 0};
    uint32_t faults = fault_count();
    EXPECT_EQ(NEX_register_interface(0x7777, "stray", 1, &row), 0);
    EXPECT_EQ(NEX_register_interface(0x7777, nullptr, 1, &row), 0);
    EXPECT_EQ(NEX_unregister_interface(0x7777, nullptr, 0, nullptr), 0);
    EXPECT_EQ(fault_count(), faults + 3);
    EXPECT_EQ(vyr32_find_provider("stray"), 0u);
}

TEST(BrokerCalls, AMissingLibraryIsTheHostsError) {
    EXPECT_EQ(vyr32_load_provider("no_such_provider.dll"), 0u);
    EXPECT_NE(last_error().find("cannot load provider no_such_provider.dll"), std::string::npos)
        << last_error();
}

TEST(Sorvane, RegistersBothInterfacesAndAnswersThroughThem) {
    uint32_t provider = vyr32_load_provider(SORVANE_DLL_NAME);
    ASSERT_NE(provider, 0u) << last_error();
    EXPECT_EQ(vyr32_find_provider(SORVANE_AUDIO_SERVICES), provider);
    EXPECT_EQ(vyr32_find_provider(SORVANE_SAMPLE_SERVICES), provider);

    struct Attribute {
        const char* name;
        uintptr_t token;
        uintptr_t subtype;
    };
    const Attribute attributes[] = {
        {"Name", static_cast<uintptr_t>(SORVANE_ATTRIBUTE_NAME), 7},
        {"Version", static_cast<uintptr_t>(SORVANE_ATTRIBUTE_VERSION), 3},
        {"Maximum supported samples", SORVANE_ATTRIBUTE_MAX_SAMPLES, 2}};
    // The three attributes must sit in rows 0 to 2, in this order: the lookup goes by index and
    // not by name.
    for (int32_t i = 0; i < 3; ++i) {
        VYR32_ROW row{};
        ASSERT_EQ(vyr32_interface_row(provider, SORVANE_AUDIO_SERVICES, i, &row), 1);
        EXPECT_EQ(row.kind, ENTRY_ATTRIBUTE);
        EXPECT_STREQ(row_name(row), attributes[i].name);
        EXPECT_EQ(row.token, attributes[i].token);
        EXPECT_EQ(row.subtype, attributes[i].subtype);
    }

    // Every entry of the public header is found under its interface.
    vyr32::ProviderEntries api;
    // Collects the name of each entry that bind could not find, so that a single failure shows the
    // whole list. The text is streamed only after bind has returned, when the list is complete.
    std::string lacking;
    EXPECT_TRUE(
        api.bind(provider, [&lacking](const char* name) { lacking += std::string(" ") + name; }))
        << "lacks" << lacking;
    // The lines below call these four entries, so an unbound one ends the test here.
    ASSERT_TRUE(api.query_attribute && api.startup && api.shutdown && api.error);
    EXPECT_STREQ(reinterpret_cast<const char*>(api.query_attribute(SORVANE_ATTRIBUTE_NAME)),
                 "Sorvane");
    EXPECT_EQ(api.query_attribute(SORVANE_ATTRIBUTE_VERSION), 0x103u);
    EXPECT_EQ(api.startup(), SORVANE_OK);
    // A repeated startup answers SORVANE_ALREADY and sets an error text, yet it still counts: two
    // startups need two shutdowns, and only the third shutdown finds nothing active.
    EXPECT_EQ(api.startup(), SORVANE_ALREADY);
    EXPECT_STREQ(api.error(), "Already started");
    EXPECT_EQ(api.shutdown(), SORVANE_OK);
    EXPECT_EQ(api.shutdown(), SORVANE_OK);
    EXPECT_EQ(api.shutdown(), SORVANE_NOT_ACTIVE);
    EXPECT_STREQ(api.error(), "Not initialized");

    uint32_t faults = fault_count();
    vyr32_unload_provider(provider);
    EXPECT_EQ(vyr32_find_provider(SORVANE_AUDIO_SERVICES), 0u);
    EXPECT_EQ(vyr32_find_provider(SORVANE_SAMPLE_SERVICES), 0u);
    // Unlike the probe, Sorvane unregisters both of its interfaces itself, so unloading it adds no
    // fault.
    EXPECT_EQ(fault_count(), faults) << last_fault();
}

// Sorvane's entries both ways: under the host mutex (api) and through plain
// pointers (bare), as a program that forgets the mutex calls them.
struct Loaded {
    // Uses EXPECT throughout because the fatal ASSERT macros return from the function, which gtest
    // does not allow in a constructor. A failed load is therefore recorded, and the test goes on.
    Loaded() {
        provider = vyr32_load_provider(SORVANE_DLL_NAME);
        EXPECT_NE(provider, 0u) << last_error();
        EXPECT_TRUE(api.bind(provider));
// Expanded once for each line of SORVANE_ENTRIES. It looks the entry up by name and copies the
// bytes of its token into the function pointer of the same member, so no cast to each pointer type
// is needed. Calls through bare pass by the host's gate and its mutex.
#define HOST_TESTS_BARE(member, interface_name, name, result, parameters)                          \
    EXPECT_EQ(vyr32_find_entry(provider, interface_name, name, &row), 1);                          \
    std::memcpy(&bare.member, &row.token, sizeof bare.member);
        // The macro body refers to this variable by name, so it has to be declared before
        // SORVANE_ENTRIES is expanded.
        VYR32_ROW row{};
        SORVANE_ENTRIES(HOST_TESTS_BARE)
#undef HOST_TESTS_BARE
    }
    // Clears the handle so that the destructor does not unload a second time. The bound entries
    // stay in api, which lets a test call them after the provider has gone.
    void unload() {
        vyr32_unload_provider(provider);
        provider = 0;
    }
    ~Loaded() {
        if (provider != 0) {
            unload();
        }
    }
    uint32_t provider = 0;
    vyr32::ProviderEntries api;
    SORVANE_ENTRY_TABLE bare{};
};

// Before the first vyr32_startup of the process, which the tests of the
// output below make.
TEST(HostGates, BeforeStartupEntriesThatNeedTheHostAreRefusedWithoutCallingTheProvider) {
    Loaded sorvane;
    const std::string refused = " before vyr32_startup: refused, the provider was not called";
    Said said;
    EXPECT_EQ(sorvane.api.activate(1), SORVANE_NOT_ACTIVE);
    expect_said(said, {"Y3D_activate" + refused});
    said = Said();
    EXPECT_EQ(sorvane.api.allocate(), nullptr);
    EXPECT_EQ(sorvane.api.set_provider_preference(1, 2), -1);
    // A made-up handle that is not null. It is never followed, because the host refuses the call
    // before the provider sees it.
    SORVANE_OBJECT listener = reinterpret_cast<SORVANE_OBJECT>(1);
    float x = 7.0f, y = 7.0f, z = 7.0f;
    sorvane.api.position(listener, &x, &y, &z);
    EXPECT_EQ(x + y + z, 21.0f); // untouched: the provider was not called
    // A refused entry that answers a float leaves the x87 stack as a call
    // that answers one does: nine in a row would overflow it otherwise.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(sorvane.api.obstruction(nullptr), 0.0f);
    }
    std::vector<std::string> lines = said.lines();
    // One line each for allocate, set_provider_preference and position, and nine for obstruction:
    // 3 + 9 = 12. Refusals are said every time, unlike the missing mutex, which is said once per
    // entry and thread.
    EXPECT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.front(), "Y3D_allocate_3D_sample_handle" + refused);
    EXPECT_EQ(lines.back(), "Y3D_3D_sample_obstruction" + refused);
    // What names and counts a provider goes through.
    said = Said();
    EXPECT_STREQ(reinterpret_cast<const char*>(sorvane.api.query_attribute(SORVANE_ATTRIBUTE_NAME)),
                 "Sorvane");
    EXPECT_EQ(sorvane.api.startup(), SORVANE_OK);
    EXPECT_EQ(sorvane.api.error(), nullptr);
    EXPECT_EQ(sorvane.api.shutdown(), SORVANE_OK);
    expect_said(said, {});
}

TEST(HostGates, AnEntryOfAnUnloadedProviderIsRefused) {
    Loaded sorvane;
    // Saved first, because unload() sets the member to zero and the messages below name the old
    // number.
    const uint32_t provider = sorvane.provider;
    sorvane.unload();
    Said said;
    // A refused entry still has to answer something its caller can handle: 0 for the attribute,
    // SORVANE_NOT_ACTIVE for startup.
    EXPECT_EQ(sorvane.api.query_attribute(SORVANE_ATTRIBUTE_VERSION), 0u);
    EXPECT_EQ(sorvane.api.startup(), SORVANE_NOT_ACTIVE);
    expect_said(said, {"PROVIDER_query_attribute of provider " + std::to_string(provider) +
                           ", which has been unloaded: refused, the provider was not called",
                       "Y3D_startup of provider " + std::to_string(provider) +
                           ", which has been unloaded: refused, the provider was not called"});
}

TEST(HostGates, AnEntryWithoutTheMutexIsSaidOncePerEntryAndThread) {
    Loaded sorvane;
    Said said;
    const std::string without = " on thread \\d+ without the host mutex: every entry is called "
                                "with it held \\(called all the same; said once per entry and "
                                "thread\\)";
    // Of the two calls on this thread only the first is reported. A different entry, and then the
    // same entry on a second thread, are each reported anew, which makes three lines in all.
    EXPECT_EQ(sorvane.bare.query_attribute(SORVANE_ATTRIBUTE_VERSION), 0x103u);
    EXPECT_EQ(sorvane.bare.query_attribute(SORVANE_ATTRIBUTE_VERSION), 0x103u);
    EXPECT_EQ(sorvane.bare.error(), nullptr);
    std::thread other([&] { sorvane.bare.query_attribute(SORVANE_ATTRIBUTE_VERSION); });
    other.join();
    sorvane.api.query_attribute(SORVANE_ATTRIBUTE_VERSION); // under the mutex: nothing to say
    expect_said(said, {"PROVIDER_query_attribute" + without, "Y3D_error" + without,
                       "PROVIDER_query_attribute" + without});
    EXPECT_EQ(vyr32_holds_mutex(), 0);
}

// ---- preferences, locks, error text --------------------------------------

TEST(Preferences, StartAtTheirDefaultsAndAnswerTheValueTheyReplace) {
    const std::pair<uint32_t, int32_t> defaults[] = {{PREF_DEFAULT_VOLUME, SORVANE_VOLUME_MAX},
                                                     {PREF_LOCK_DIRECTSOUND, 1},
                                                     {PREF_DIRECTSOUND_READY, 1},
                                                     {PREF_USE_WAVEOUT, 0}};
    for (const auto& [number, value] : defaults) {
        EXPECT_EQ(ZOR_get_preference(number), value) << "preference " << number;
        // No default is -5, so reading it back shows that the write took effect. The last call of
        // the round puts the default back, which later tests depend on.
        EXPECT_EQ(ZOR_set_preference(number, -5), value);
        EXPECT_EQ(ZOR_get_preference(number), -5);
        EXPECT_EQ(ZOR_set_preference(number, value), -5);
    }
    EXPECT_EQ(ZOR_get_preference(63), 0);
    // Preference 64 does not keep the 9: setting it answers 0, and reading it afterwards still
    // gives 0.
    EXPECT_EQ(ZOR_set_preference(64, 9), 0);
    EXPECT_EQ(ZOR_get_preference(64), 0);
}

TEST(Locks, TheGlobalLockNestsAndKeepsOtherThreadsOut) {
    ZOR_lock();
    // The lock is now held twice by this thread and needs two unlocks before another thread can
    // have it.
    ZOR_lock();
    EXPECT_EQ(vyr32_holds_lock(), 1);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        // Holding is a matter of the asking thread: the lock is held at this moment, but not by
        // this one.
        EXPECT_EQ(vyr32_holds_lock(), 0);
        ZOR_lock();
        entered = true;
        ZOR_unlock();
    });
    ZOR_unlock();
    // Gives the other thread time to get in wrongly. A slow start of that thread can hide a
    // mistake here but cannot cause a false failure.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered); // still held once
    // Has to come before the join, because the other thread waits for this last unlock.
    ZOR_unlock();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(vyr32_holds_lock(), 0);
}

TEST(Locks, AGiveBackByAThreadThatDoesNotHoldTheLockIsRefusedAndSaid) {
    uint32_t faults = fault_count();
    Said said;
    ZOR_lock_mutex();
    // Joined at once, so the stray unlock has surely happened while this thread still holds the
    // mutex.
    std::thread other([] { ZOR_unlock_mutex(); });
    other.join();
    EXPECT_EQ(vyr32_holds_mutex(), 1); // the stray give-back changed nothing
    ZOR_unlock_mutex();
    // The second fault: this thread does not hold the global lock at this point. It is a different
    // lock from the mutex given back one line above.
    ZOR_unlock();
    EXPECT_EQ(fault_count(), faults + 2);
    expect_said(said, {"ZOR_unlock_mutex on thread \\d+, which does not hold the host mutex: "
                       "refused, the mutex is unchanged",
                       "ZOR_unlock on thread \\d+, which does not hold the global lock: "
                       "refused, the lock is unchanged"});
    // And the mutex is free for another thread: nothing was left held.
    std::thread taker([] {
        ZOR_lock_mutex();
        ZOR_unlock_mutex();
    });
    taker.join();
}

TEST(Errors, TheHostKeepsTheLastText) {
    // With no buffer the call answers only the serial number, which rises by one with each text
    // set; two texts make it serial + 2.
    uint32_t serial = vyr32_last_error(nullptr, 0);
    ZOR_set_error("first");
    ZOR_set_error("Not monaural data");
    // Room for seven characters and the terminator, so "Not monaural data" is cut to "Not mon".
    // The cut affects only this copy; the host still has the whole text.
    char text[8];
    EXPECT_EQ(vyr32_last_error(text, sizeof text), serial + 2);
    EXPECT_STREQ(text, "Not mon"); // cut to the caller's buffer
    EXPECT_EQ(last_error(), "Not monaural data");
}

// ---- timers ----------------------------------------------------------------

struct TimerProbe {
    // The callback writes these on the host's timer thread while the test reads them on its own,
    // hence the atomics.
    std::atomic<int> calls{0};
    std::atomic<int> without_mutex{0};
    // Zero means that no callback has run yet; the first one stores its own hash here.
    std::atomic<size_t> thread{0}; // a hash of the thread's id
    // Counts the calls that came from a thread other than the first one seen, so it stays 0 when
    // one thread makes them all.
    std::atomic<int> threads_seen{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    // This and release_me are not atomic. Tests set them before they start the timer, and must not
    // change them while it runs.
    std::chrono::milliseconds linger{0};
    uint32_t release_me = 0; // released from its own callback
};

// A callback is given nothing but the timer, so each instance of probe_callback finds its record
// through its template argument, which has to be 0 or 1.
TimerProbe probes[2];

template <int N> void HOST_CALL probe_callback(uint32_t /*timer*/) {
    TimerProbe& probe = probes[N];
    if (vyr32_holds_mutex() == 0) {
        ++probe.without_mutex;
    }
    size_t expected = 0;
    size_t me = std::hash<std::thread::id>{}(std::this_thread::get_id());
    // On the first call the stored 0 is replaced by this thread's hash. On later calls the
    // exchange fails and loads the stored hash into expected, so only a different thread is
    // counted.
    if (!probe.thread.compare_exchange_strong(expected, me) && expected != me) {
        ++probe.threads_seen;
    }
    probe.inside = true;
    if (probe.linger.count() > 0) {
        std::this_thread::sleep_for(probe.linger);
    }
    if (probe.release_me != 0) {
        // Runs on the timer thread, inside the very callback the release concerns. A release that
        // waited for the callback to end would never return here.
        ZOR_release_timer_handle(probe.release_me);
        probe.release_me = 0;
    }
    // The order matters to a test that watches inside: once it goes back to false, calls and
    // finished are already up to date.
    ++probe.calls;
    probe.finished = true;
    probe.inside = false;
}

class Timers : public ::testing::Test {
  protected:
    void SetUp() override {
        // The probes are global and outlive each test, so everything the previous test left in
        // them has to be cleared.
        for (TimerProbe& probe : probes) {
            probe.calls = 0;
            probe.without_mutex = 0;
            probe.thread = 0;
            probe.threads_seen = 0;
            probe.inside = false;
            probe.finished = false;
            probe.linger = 0ms;
            probe.release_me = 0;
        }
        faults = fault_count();
    }
    void TearDown() override {
        // No test in this fixture may cause a fault, so a timer call the host objects to fails the
        // test even if its own checks pass.
        EXPECT_EQ(fault_count(), faults) << last_fault();
    }
    uint32_t faults = 0;
};

TEST_F(Timers, FireAtTheirPeriodOrFrequencyOnTheHostsThreadUnderItsMutex) {
    uint32_t by_period = ZOR_register_timer(probe_callback<0>);
    uint32_t by_frequency = ZOR_register_timer(probe_callback<1>);
    EXPECT_NE(by_period, by_frequency);
    // The period is in microseconds: 1,000,000 / 20,000 = 50 calls a second. The frequency below
    // is given directly in calls a second.
    ZOR_set_timer_period(by_period, 20000); // 50 a second
    ZOR_set_timer_frequency(by_frequency, 20);
    ZOR_start_timer(by_period);
    ZOR_start_timer(by_frequency);
    std::this_thread::sleep_for(1000ms);
    // Both timers are released before anything is read, so the counts no longer move during the
    // checks.
    ZOR_release_timer_handle(by_period);
    ZOR_release_timer_handle(by_frequency);
    // Loose bounds: a loaded machine delays ticks, and a late tick is not
    // made up for; a timer must never run fast.
    EXPECT_GE(probes[0].calls, 30);
    // One second should bring about 50 and 20 calls. The upper bounds, 52 and 21, leave room for a
    // tick at the edge, while the lower ones accept a little over half.
    EXPECT_LE(probes[0].calls, 52);
    EXPECT_GE(probes[1].calls, 12);
    EXPECT_LE(probes[1].calls, 21);
    for (TimerProbe& probe : probes) {
        EXPECT_EQ(probe.without_mutex, 0);
        EXPECT_EQ(probe.threads_seen, 0);
        EXPECT_NE(probe.thread.load(), 0u);
    }
    // Both timers are served by the same thread, and the next check shows that it is not the
    // test's own.
    EXPECT_EQ(probes[0].thread.load(), probes[1].thread.load());
    EXPECT_NE(probes[0].thread.load(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
    EXPECT_NE(vyr32_timer_thread_id(), 0u);
}

TEST_F(Timers, OnlyAStartedTimerWithAPeriodFires) {
    uint32_t unstarted = ZOR_register_timer(probe_callback<0>);
    uint32_t no_period = ZOR_register_timer(probe_callback<1>);
    // At 5000 microseconds about 20 calls would fit into the 100 ms wait, so a count of zero shows
    // that setting a period does not start a timer. The other timer is started but has no period.
    ZOR_set_timer_period(unstarted, 5000);
    ZOR_start_timer(no_period);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(probes[0].calls, 0);
    EXPECT_EQ(probes[1].calls, 0);
    ZOR_release_timer_handle(unstarted);
    ZOR_release_timer_handle(no_period);
}

TEST_F(Timers, StopEndsTheCallsUntilTheNextStart) {
    uint32_t timer = ZOR_register_timer(probe_callback<0>);
    ZOR_set_timer_period(timer, 5000);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(100ms);
    ZOR_stop_timer(timer);
    int at_stop = probes[0].calls;
    EXPECT_GT(at_stop, 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(probes[0].calls, at_stop);
    // The period is not set again: a stopped timer keeps it for the next start.
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(100ms);
    EXPECT_GT(probes[0].calls, at_stop);
    ZOR_release_timer_handle(timer);
}

TEST_F(Timers, ReleasedUnderTheMutexThatADueCallbackWaitsFor) {
    uint32_t timer = ZOR_register_timer(probe_callback<0>);
    ZOR_set_timer_period(timer, 1000);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(50ms);
    ZOR_lock_mutex(); // as a provider does when its entry releases the timer
    // The callback runs under the mutex, so with the mutex taken here none can be halfway through,
    // and the count cannot change until it is given back.
    int before = probes[0].calls;
    std::this_thread::sleep_for(50ms); // the callback is due and waits for the mutex
    EXPECT_EQ(probes[0].calls, before);
    ZOR_stop_timer(timer);
    // The timer thread may be waiting for the mutex that this thread holds. A release that waited
    // for that callback would deadlock, so it has to return at once and the pending call has to be
    // dropped.
    ZOR_release_timer_handle(timer);
    ZOR_unlock_mutex();
    // With the mutex free, the callback that was waiting could now run; the unchanged count shows
    // that it does not.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(probes[0].calls, before);
}

TEST_F(Timers, ReleaseWaitsForACallbackThatIsRunning) {
    uint32_t timer = ZOR_register_timer(probe_callback<0>);
    probes[0].linger = 150ms;
    ZOR_set_timer_period(timer, 1000);
    ZOR_start_timer(timer);
    // Makes sure the release below meets a running callback, which then has up to 150 ms of its
    // sleep left.
    while (!probes[0].inside) {
        std::this_thread::sleep_for(1ms);
    }
    // Called without the mutex, the release returns only when the running callback has ended. A
    // caller may therefore free what the callback uses right afterwards.
    ZOR_release_timer_handle(timer);
    EXPECT_TRUE(probes[0].finished);
    EXPECT_FALSE(probes[0].inside);
    int calls = probes[0].calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probes[0].calls, calls);
}

TEST_F(Timers, ACallbackMayReleaseItsOwnTimer) {
    uint32_t timer = ZOR_register_timer(probe_callback<0>);
    probes[0].release_me = timer;
    ZOR_set_timer_period(timer, 2000);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(100ms);
    // About 50 periods of 2 ms fit into the wait, yet only the first call happens. The test does
    // not release the timer again, since the callback already has.
    EXPECT_EQ(probes[0].calls, 1);
}

TEST_F(Timers, TimingIsOffUntilAskedAndCountsEveryCallbackWhileOn) {
    VYR32_TIMER_TOTALS totals{};
    // Refreshes totals and also returns a copy, so that one line can check a field of the result
    // and the next can look at the others without reading again.
    auto read = [&totals] {
        vyr32_timer_totals(&totals);
        return totals;
    };
    uint32_t timer = ZOR_register_timer(probe_callback<0>);
    probes[0].linger = 2ms;
    ZOR_set_timer_period(timer, 10000);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(100ms);
    ZOR_stop_timer(timer);
    EXPECT_GT(probes[0].calls, 0);
    EXPECT_EQ(read().callbacks, 0u);
    EXPECT_EQ(totals.inside_ticks, 0);

    const int untimed = probes[0].calls;
    // Switched while the timer is stopped, so no callback is caught halfway and the calls from
    // here on can be compared exactly with the host's count.
    vyr32_time_timers(1);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(300ms);
    ZOR_stop_timer(timer);
    const int timed = probes[0].calls - untimed;
    // Timed callbacks still keep their beat, thread and mutex.
    EXPECT_GE(timed, 15);
    EXPECT_LE(timed, 31);
    EXPECT_EQ(probes[0].without_mutex, 0);
    EXPECT_EQ(probes[0].threads_seen, 0);
    EXPECT_EQ(read().callbacks, static_cast<uint32_t>(timed));
    // Protects the division below, which turns ticks into milliseconds.
    ASSERT_GT(totals.ticks_per_second, 0);
    const double inside_ms = 1000.0 * static_cast<double>(totals.inside_ticks) /
                             static_cast<double>(totals.ticks_per_second);
    // With 30 timed calls this asks for at least 2 * 30 * 0.9 = 54 ms; the tenth taken off allows
    // for sleeps that measure slightly short.
    EXPECT_GE(inside_ms, 2.0 * timed * 0.9); // each lingered 2 ms inside
    // The calls run one after another on a single thread, so together they cannot take longer than
    // the 300 ms window, plus some slack.
    EXPECT_LE(inside_ms, 300.0 + 50.0);

    // Off keeps the totals; on again starts them from zero.
    vyr32_time_timers(0);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(50ms);
    ZOR_stop_timer(timer);
    EXPECT_EQ(read().callbacks, static_cast<uint32_t>(timed));
    vyr32_time_timers(1);
    EXPECT_EQ(read().callbacks, 0u);
    vyr32_time_timers(0);
    ZOR_release_timer_handle(timer);
}

TEST(TimerHandles, UnknownOnesAreReported) {
    uint32_t faults = fault_count();
    ZOR_start_timer(0xDEAD);
    ZOR_stop_timer(0xDEAD);
    ZOR_release_timer_handle(0xDEAD);
    ZOR_set_timer_period(0xDEAD, 10);
    EXPECT_EQ(fault_count(), faults + 4);
}

// ---- the DirectSound output ----------------------------------------------

struct BufferCaps {
    // The caller has to fill in the size before GetCaps, which DirectSound uses to tell which
    // structure it was given. The fields follow the layout of DirectSound's own DSBCAPS.
    DWORD size;
    DWORD flags;
    DWORD buffer_bytes;
    DWORD unlock_transfer_rate;
    DWORD play_cpu_overhead;
};

class Output : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(vyr32_startup(), 1) << last_error();
    }
    void TearDown() override {
        // Shut down first and then restore the preferences: they are read when the output opens,
        // so the next test's startup sees the defaults.
        vyr32_shutdown();
        ZOR_set_preference(PREF_USE_WAVEOUT, 0);
        ZOR_set_preference(PREF_DIRECTSOUND_READY, 1);
    }
    void info() {
        // Both pointers start with a value that is not null, so a null found afterwards was
        // written by the host and is not a leftover.
        ds = reinterpret_cast<IDirectSound*>(1);
        primary = reinterpret_cast<IDirectSoundBuffer*>(1);
        ZOR_get_DirectSound_info(nullptr, &ds, &primary);
    }
    // Closes and opens the output so that changed preferences take effect, then fetches the
    // pointers again, because the old ones belong to the output that was closed.
    void reopen() {
        ZOR_digital_handle_release(nullptr);
        ZOR_digital_handle_reacquire(nullptr);
        info();
    }
    DWORD primary_flags() {
        BufferCaps caps{sizeof(BufferCaps), 0, 0, 0, 0};
        // COM results are negative on failure, so zero or more is success. primary must not be
        // null here; tests that have just reopened the output check that first.
        EXPECT_GE(primary->vtbl->GetCaps(primary, &caps), 0);
        return caps.flags;
    }
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
};

TEST(OutputClosed, HandsOutNothing) {
    IDirectSound* ds = reinterpret_cast<IDirectSound*>(1);
    IDirectSoundBuffer* primary = reinterpret_cast<IDirectSoundBuffer*>(1);
    ZOR_get_DirectSound_info(nullptr, &ds, &primary);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(primary, nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_CLOSED);
}

TEST_F(Output, HasAPrimaryBufferOf44100Hz16BitStereoWith3DControl) {
    info();
    ASSERT_NE(ds, nullptr);
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_DIRECTSOUND);
    WAVEFORMATEX format{};
    DWORD written = 0;
    ASSERT_GE(primary->vtbl->GetFormat(primary, &format, sizeof format, &written), 0);
    EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(format.wBitsPerSample, 16);
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(primary_flags() & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D),
              DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
    void* listener = nullptr;
    // DirectSound gives out the listener only from a primary buffer created with 3D control, so
    // this confirms the flag in practice. A successful query adds a reference, which has to be
    // released.
    ASSERT_GE(primary->vtbl->QueryInterface(primary, &IID_IDirectSound3DListener, &listener), 0);
    ASSERT_NE(listener, nullptr);
    static_cast<IDirectSound3DListener*>(listener)->vtbl->Release(
        static_cast<IDirectSound3DListener*>(listener));
}

TEST_F(Output, ThePreferenceForWaveOutTakesEffectAtTheReacquire) {
    ZOR_set_preference(PREF_USE_WAVEOUT, 1);
    info();
    EXPECT_NE(ds, nullptr); // not yet: the output is still open
    reopen();
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(primary, nullptr);
    // Silent is not the same as closed: the output has been reacquired, but without DirectSound,
    // so there are no pointers to hand out.
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_SILENT);

    ZOR_set_preference(PREF_USE_WAVEOUT, 0);
    reopen();
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_DIRECTSOUND);
    // One channel, because DirectSound's 3D buffers have to be mono. The 32768 bytes hold about
    // 0.74 seconds at 22050 * 2 = 44100 bytes a second.
    WAVEFORMATEX format = pcm_format(1, 16, 22050);
    DSBUFFERDESC description{DSBUFFERDESC_BYTES,       DSBCAPS_CTRL3D, 32768, 0, &format,
                             DS3DALG_NO_VIRTUALIZATION};
    IDirectSoundBuffer* buffer = nullptr;
    // Creating a buffer shows that the pointer fetched after reopening belongs to a working
    // device, not merely that it is not null.
    ASSERT_GE(ds->vtbl->CreateSoundBuffer(ds, &description, &buffer, nullptr), 0);
    buffer->vtbl->Release(buffer);
}

TEST_F(Output, WithoutPreference37ThePrimaryBufferHasNo3DControl) {
    ZOR_set_preference(PREF_DIRECTSOUND_READY, 0);
    reopen();
    ASSERT_NE(primary, nullptr);
    // The preference is consulted when the output opens, so reopen() is needed after each change
    // before the flag follows it.
    EXPECT_EQ(primary_flags() & DSBCAPS_CTRL3D, 0u);
    ZOR_set_preference(PREF_DIRECTSOUND_READY, 1);
    reopen();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary_flags() & DSBCAPS_CTRL3D, DSBCAPS_CTRL3D);
}

TEST_F(Output, ReleasesNestAndOnlyTheLastReacquireReopens) {
    ZOR_digital_handle_release(nullptr);
    ZOR_digital_handle_release(nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_CLOSED);
    // Two releases are open, so the first reacquire only brings the count down to one and the
    // output stays closed.
    ZOR_digital_handle_reacquire(nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_CLOSED);
    ZOR_digital_handle_reacquire(nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_DIRECTSOUND);
    uint32_t faults = fault_count();
    // No release is left to match this one, so the host counts a fault.
    ZOR_digital_handle_reacquire(nullptr);
    EXPECT_EQ(fault_count(), faults + 1);
}

// ---- what the host checks with its output open ------------------------------

// A probe that breaks the rules, Sorvane for what a game gets wrong, and
// the output open as a game has it.
class HostChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(vyr32_startup(), 1) << last_error();
    }
    // Runs after every test, so a test that has shut the host down itself starts it again before
    // it ends.
    void TearDown() override {
        vyr32_shutdown();
    }
};

TEST_F(HostChecks, AProviderCallingTheHostWithoutTheMutexIsSaidOncePerEntryAndThread) {
    uint32_t probe = vyr32_load_provider(PROBE_LIBRARY);
    ASSERT_NE(probe, 0u);
    vyr32::Entry<int32_t(int32_t)> activate;
    ASSERT_TRUE(activate.bind(probe, SORVANE_AUDIO_SERVICES, "Y3D_activate"));
    Said said;
    EXPECT_EQ(activate(1), 0);
    EXPECT_EQ(activate(1), 0);
    // Three calls are made, but only two lines are expected: one for this thread, whose second
    // call is not reported again, and one for the other.
    std::thread other([&] { activate(1); });
    other.join();
    const std::string without = "ZOR_set_error from probe_provider.dll on thread \\d+ without the "
                                "host mutex, in Y3D_activate: the provider calls the host with it "
                                "held \\(said once per entry and thread\\)";
    const std::vector<std::string> lines = said.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_match(line, std::regex(without))) << line;
    }
    EXPECT_NE(lines[0], lines[1]);             // two threads
    // expect_said is not used here because it requires the error text to equal the last debug
    // line. In this test the text is the one the probe has set.
    EXPECT_EQ(last_error(), PROBE_ERROR_TEXT); // the call itself went through
    vyr32_unload_provider(probe);
}

TEST_F(HostChecks, AGiveBackAndTakeBackByAProviderWithoutTheMutexLeaveItAsItWas) {
    uint32_t probe = vyr32_load_provider(PROBE_LIBRARY);
    ASSERT_NE(probe, 0u);
    VYR32_ROW row{};
    ASSERT_EQ(vyr32_find_entry(probe, SORVANE_AUDIO_SERVICES, PROBE_WAIT, &row), 1);
    // Called through the plain address from the row and not through an Entry, so nothing takes the
    // mutex before the provider runs.
    auto wait = reinterpret_cast<int32_t(HOST_CALL*)()>(row.token);
    Said said;
    EXPECT_EQ(wait(), 0); // without the mutex, as an entry called without it waits for a voice
    EXPECT_EQ(wait(), 0);
    EXPECT_EQ(vyr32_holds_mutex(), 0);
    std::atomic<bool> taken{false};
    std::thread other([&] {
        ZOR_lock_mutex();
        taken = true;
        ZOR_unlock_mutex();
    });
    // Returns only if the two waits left the mutex free; had the provider's take-back counted as a
    // real one, the other thread would be stuck.
    other.join();
    EXPECT_TRUE(taken);
    // Said each time: the entry the thread last entered was called with the
    // mutex, so this is the provider's own fault.
    const std::vector<std::string> lines = said.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex("ZOR_unlock_mutex from probe_provider.dll on thread \\d+, which does "
                             "not hold the host mutex, in .*: refused, the mutex is unchanged "
                             "\\(the provider's next ZOR_lock_mutex on the thread takes "
                             "nothing\\)")))
        << lines[0];
    // The application's own take is a take as ever.
    ZOR_lock_mutex();
    EXPECT_EQ(vyr32_holds_mutex(), 1);
    ZOR_unlock_mutex();
    vyr32_unload_provider(probe);
}

TEST_F(HostChecks, UnloadingAnActiveProviderDeactivatesItFirst) {
    Loaded sorvane;
    sorvane.api.startup();
    ASSERT_EQ(sorvane.api.activate(1), SORVANE_OK) << last_error();
    // 22050 samples of 16 bits are 44100 bytes, one second of mono at 22050 Hz. The vector is
    // declared before the voice starts and lives past the unload, so the data stays valid while
    // the voice may read it.
    std::vector<int16_t> silence(22050);
    const SORVANE_SAMPLE_INFO info = {SORVANE_FORMAT_PCM, silence.data(), 44100, 22050, 16, 1};
    SORVANE_VOICE voice = sorvane.api.allocate();
    ASSERT_EQ(sorvane.api.set_data(voice, &info), 1);
    sorvane.api.set_loop_count(voice, 0);
    sorvane.api.start(voice);
    std::this_thread::sleep_for(150ms);
    const uint32_t faults = fault_count();
    const uint32_t provider = sorvane.provider;
    Said said;
    sorvane.unload();
    std::this_thread::sleep_for(200ms); // the stream timer would have ticked four times
    expect_said(said, {"vyr32_unload_provider of provider " + std::to_string(provider) +
                       " \\(sorvane\\.dll\\), which is still active: deactivated first with its "
                       "Y3D_activate\\(0\\), then unloaded; deactivate a provider before "
                       "unloading it"});
    vyr32_shutdown(); // no timer is left to report
    // The one fault is the unload of a provider that was still active. The shutdown adds none,
    // which shows that the deactivation also released the provider's timers.
    EXPECT_EQ(fault_count(), faults + 1) << last_fault();
    // Gives TearDown a running host to shut down.
    ASSERT_EQ(vyr32_startup(), 1);
}

TEST_F(HostChecks, ShutdownDeactivatesAndUnloadsEveryProviderAndLaterCallsAreRefused) {
    Loaded sorvane;
    ASSERT_EQ(sorvane.api.activate(1), SORVANE_OK) << last_error();
    const uint32_t probe = vyr32_load_provider(PROBE_LIBRARY);
    ASSERT_NE(probe, 0u);
    Said said;
    vyr32_shutdown();
    const std::string active = std::to_string(sorvane.provider);
    const std::string loaded = std::to_string(probe);
    // The shutdown has already unloaded the provider, so the destructor of Loaded must not unload
    // it again. The number was saved above for the messages.
    sorvane.provider = 0;
    EXPECT_EQ(vyr32_find_provider(SORVANE_SAMPLE_SERVICES), 0u);
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), 0u);
    EXPECT_EQ(sorvane.api.active_sample_count(), 0);
    // The lines must come in this order: the active provider, then the probe with the interface it
    // leaves behind, and last the refused call made after the shutdown.
    expect_said(said,
                {"vyr32_shutdown with provider " + active +
                     " \\(sorvane\\.dll\\) still active: deactivated with its "
                     "Y3D_activate\\(0\\) and unloaded; deactivate and unload providers before "
                     "shutting the host down",
                 "vyr32_shutdown with provider " + loaded +
                     " \\(probe_provider\\.dll\\) still loaded: unloaded; unload providers "
                     "before shutting the host down",
                 "provider " + loaded + " left 1 interfaces registered at unload",
                 "Y3D_active_3D_sample_count after vyr32_shutdown: refused, the provider was not "
                 "called"});
    ASSERT_EQ(vyr32_startup(), 1);
}

TEST_F(HostChecks, ShutdownWithTheMutexKeptSaysSoAndNeverWaitsForIt) {
    // Kept by the thread that shuts down: the host goes on.
    ZOR_lock_mutex();
    Said said;
    vyr32_shutdown();
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_CLOSED);
    // The shutdown does not take the mutex away from the thread that holds it, so the thread still
    // has to give it back.
    EXPECT_EQ(vyr32_holds_mutex(), 1);
    ZOR_unlock_mutex();
    expect_said(said, {"vyr32_shutdown on thread \\d+, which holds the host mutex, taken 1 more "
                       "times than given back: the host shuts down all the same and the thread "
                       "keeps the mutex"});

    // Kept by another thread: refused after a wait, the host as it was.
    ASSERT_EQ(vyr32_startup(), 1);
    // Two flags for the two directions: holding tells the test that the mutex is taken, give_back
    // tells the keeper to let go.
    std::atomic<bool> holding{false}, give_back{false};
    std::thread keeper([&] {
        ZOR_lock_mutex();
        holding = true;
        while (!give_back) {
            std::this_thread::sleep_for(5ms);
        }
        ZOR_unlock_mutex();
    });
    // Without this wait the shutdown could run before the keeper has the mutex, and would then
    // succeed.
    while (!holding) {
        std::this_thread::sleep_for(1ms);
    }
    said = Said();
    const auto started = std::chrono::steady_clock::now();
    vyr32_shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // A refused shutdown leaves the output open, so the host is still running when the test ends.
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_DIRECTSOUND);
    expect_said(said, {"vyr32_shutdown while thread \\d+ holds the host mutex, taken and never "
                       "given back: refused, the host stays as it is"});
    // The keeper has to let go and be joined before TearDown, whose shutdown would otherwise be
    // refused as well. A thread still joinable at the end of the test would also end the whole
    // process.
    give_back = true;
    keeper.join();
}

} // namespace
