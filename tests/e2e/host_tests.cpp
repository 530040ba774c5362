// The stand-in host library on the real 32-bit target: its broker with a
// probe provider and with sorvane.dll, preferences, locks, error text,
// timers, and the DirectSound output. Run inside the audio session, since
// the output needs a sound device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "host/wave_format.h"
#include "sorvane/provider.h"
#include "tests/e2e/probe_provider.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

namespace {

using namespace std::chrono_literals;

// A null text of size 0 asks for the number alone. Tests compare it with an earlier reading, so
// faults counted before them do not matter.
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

// A row carries its name as an integer, so it must be cast back to be read as text.
const char* row_name(const VYR32_ROW& row) {
    return reinterpret_cast<const char*>(row.name);
}

// ---- the broker -----------------------------------------------------------

class Broker : public ::testing::Test {
  protected:
    // Each test loads the probe afresh and stops here if that fails, since every later call needs
    // its handle.
    void SetUp() override {
        probe = vyr32_load_provider(PROBE_LIBRARY);
        ASSERT_NE(probe, 0u) << last_error();
    }
    // A handle of 0 means there is nothing to unload. A test that unloads the probe itself must
    // therefore clear the handle, or it would be unloaded twice.
    void TearDown() override {
        if (probe != 0) {
            vyr32_unload_provider(probe);
        }
    }
    uint32_t probe = 0;
};

TEST_F(Broker, KeepsItsOwnCopyOfTheRowsAndNames) {
    // The probe wiped its table and names right after registering them.
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), probe);
    // The rows are checked at both ends: index 0 and PROBE_ROWS - 1 must answer with the
    // registered contents, although the probe's own memory no longer holds them.
    ASSERT_EQ(vyr32_interface_rows(probe, PROBE_SERVICES), PROBE_ROWS);
    VYR32_ROW row{};
    ASSERT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, 0, &row), 1);
    EXPECT_EQ(row.kind, ENTRY_ATTRIBUTE);
    EXPECT_STREQ(row_name(row), PROBE_ATTRIBUTE);
    EXPECT_EQ(row.token, PROBE_ATTRIBUTE_TOKEN);
    EXPECT_EQ(row.subtype, PROBE_ATTRIBUTE_SUBTYPE);
    ASSERT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, PROBE_ROWS - 1, &row), 1);
    EXPECT_EQ(row.kind, ENTRY_FUNCTION);
    EXPECT_STREQ(row_name(row), PROBE_SUM);
    EXPECT_NE(row.token, 0u);
    // One past the last row and -1 are the nearest indexes out of range, and both must answer 0.
    EXPECT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, PROBE_ROWS, &row), 0);
    EXPECT_EQ(vyr32_interface_row(probe, PROBE_SERVICES, -1, &row), 0);
}

TEST_F(Broker, LooksEntriesUpByInterfaceAndName) {
    VYR32_ROW row{};
    ASSERT_EQ(vyr32_find_entry(probe, PROBE_SERVICES, PROBE_DOUBLE_PLUS_ONE, &row), 1);
    EXPECT_STREQ(row_name(row), PROBE_DOUBLE_PLUS_ONE);
    EXPECT_EQ(vyr32_find_entry(probe, PROBE_SERVICES, "probe_missing", &row), 0);
    // A name counts only within its interface: PROBE_SUM exists under PROBE_SERVICES, yet must not
    // be found under PROBE_LEFTOVERS, nor through a handle that names no provider.
    EXPECT_EQ(vyr32_find_entry(probe, PROBE_LEFTOVERS, PROBE_SUM, &row), 0);
    EXPECT_EQ(vyr32_find_entry(probe + 1000, PROBE_SERVICES, PROBE_SUM, &row), 0);
    EXPECT_EQ(vyr32_find_provider("no such interface"), 0u);
    // An unknown interface answers -1, which cannot be mistaken for a number of rows.
    EXPECT_EQ(vyr32_interface_rows(probe, "no such interface"), -1);
}

TEST_F(Broker, CallsEntriesWithTheirConventionUnderTheHostMutex) {
    vyr32::Entry<int32_t(int32_t)> twice;
    ASSERT_TRUE(twice.bind(probe, PROBE_SERVICES, PROBE_DOUBLE_PLUS_ONE));
    // 2 * 20 + 1 = 41, so both the argument and the result have passed through the call intact.
    EXPECT_EQ(twice(20), 41);

    vyr32::Entry<int32_t()> held;
    ASSERT_TRUE(held.bind(probe, PROBE_SERVICES, PROBE_MUTEX_HELD));
    // The entry itself reports whether the mutex was held while it ran. The next check shows that
    // the call gave it back.
    EXPECT_EQ(held(), 1);
    EXPECT_EQ(vyr32_holds_mutex(), 0);

    // Three floats and a pointer go in one call, and the answer comes back through the pointer:
    // 1.5 + 2.25 - 0.75 = 3.0.
    vyr32::Entry<void(float, float, float, float*)> sum;
    ASSERT_TRUE(sum.bind(probe, PROBE_SERVICES, PROBE_SUM));
    float out = 0.0f;
    sum(1.5f, 2.25f, -0.75f, &out);
    EXPECT_FLOAT_EQ(out, 3.0f);

    // An attribute's token is a value and not the address of code, so binding must refuse the row
    // and leave the entry false.
    vyr32::Entry<int32_t()> attribute;
    EXPECT_FALSE(attribute.bind(probe, PROBE_SERVICES, PROBE_ATTRIBUTE));
    EXPECT_FALSE(attribute);
}

TEST_F(Broker, UnloadDropsEveryTableAndReportsWhatTheLibraryLeft) {
    uint32_t faults = fault_count();
    vyr32_unload_provider(probe);
    uint32_t old = probe;
    // Cleared at once, so that TearDown does not unload the old handle again if the reload below
    // fails.
    probe = 0;
    EXPECT_EQ(vyr32_interface_rows(old, PROBE_SERVICES), -1);
    EXPECT_EQ(vyr32_interface_rows(old, PROBE_LEFTOVERS), -1);
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), 0u);
    // The probe leaves one interface registered when it goes. The host drops that table too, as
    // the -1 above shows, and counts one fault for it.
    EXPECT_EQ(fault_count(), faults + 1);
    EXPECT_NE(last_fault().find("left 1 interfaces"), std::string::npos) << last_fault();

    probe = vyr32_load_provider(PROBE_LIBRARY);
    // A new load must not reuse the old handle, otherwise a caller still holding it would reach
    // the new tables.
    EXPECT_NE(probe, old);
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), probe);
}

TEST_F(Broker, ALoadedLibraryLoadedAgainKeepsItsHandle) {
    // Loading twice gives the same handle and counts no second reference, so the single unload
    // below already removes the interfaces.
    EXPECT_EQ(vyr32_load_provider(PROBE_LIBRARY), probe);
    vyr32_unload_provider(probe); // the second load took no reference of its own
    probe = 0;
    EXPECT_EQ(vyr32_find_provider(PROBE_SERVICES), 0u);
}

TEST(BrokerCalls, RefuseUnknownHandlesAndBadArguments) {
    // The row is well formed, so the refusals below come from the unknown handle or the null name
    // and not from its contents.
    INTERFACE_ENTRY row = {ENTRY_ATTRIBUTE, reinterpret_cast<uintptr_t>("x"), 1, 0};
    uint32_t faults = fault_count();
    EXPECT_EQ(NEX_register_interface(0x7777, "stray", 1, &row), 0);
    EXPECT_EQ(NEX_register_interface(0x7777, nullptr, 1, &row), 0);
    EXPECT_EQ(NEX_unregister_interface(0x7777, nullptr, 0, nullptr), 0);
    // Each of the three refused calls counts one fault, and the lookup after it shows that a
    // refused registration leaves nothing behind.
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
    // The attributes are compared by index, so their order in the provider's table is part of what
    // is checked.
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
    // The callback gathers the name of each entry that does not bind, so one failing run lists
    // them all instead of stopping at the first.
    std::string lacking;
    EXPECT_TRUE(
        api.bind(provider, [&lacking](const char* name) { lacking += std::string(" ") + name; }))
        << "lacks" << lacking;
    // A missing entry only marks the test as failed above. The four called below must be bound
    // before the test may go on.
    ASSERT_TRUE(api.query_attribute && api.startup && api.shutdown && api.error);
    EXPECT_STREQ(reinterpret_cast<const char*>(api.query_attribute(SORVANE_ATTRIBUTE_NAME)),
                 "Sorvane");
    EXPECT_EQ(api.query_attribute(SORVANE_ATTRIBUTE_VERSION), 0x102u);
    // Startups are counted even when they answer SORVANE_ALREADY: two startups allow two
    // successful shutdowns, and only the third answers SORVANE_NOT_ACTIVE.
    EXPECT_EQ(api.startup(), SORVANE_OK);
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
    // Unlike the probe, this provider must withdraw both its interfaces when it unloads, so no
    // fault may be added.
    EXPECT_EQ(fault_count(), faults) << last_fault();
}

// ---- preferences, locks, error text --------------------------------------

TEST(Preferences, StartAtTheirDefaultsAndAnswerTheValueTheyReplace) {
    const std::pair<uint32_t, int32_t> defaults[] = {{PREF_DEFAULT_VOLUME, SORVANE_VOLUME_MAX},
                                                     {PREF_LOCK_DIRECTSOUND, 1},
                                                     {PREF_DIRECTSOUND_READY, 1},
                                                     {PREF_USE_WAVEOUT, 0}};
    // Each set must answer the value it replaces: first the default, then -5. The second set also
    // restores the default, which later tests rely on.
    for (const auto& [number, value] : defaults) {
        EXPECT_EQ(ZOR_get_preference(number), value) << "preference " << number;
        EXPECT_EQ(ZOR_set_preference(number, -5), value);
        EXPECT_EQ(ZOR_get_preference(number), -5);
        EXPECT_EQ(ZOR_set_preference(number, value), -5);
    }
    EXPECT_EQ(ZOR_get_preference(63), 0);
    // Preference 64 is not stored: the set answers 0, and the 9 cannot be read back.
    EXPECT_EQ(ZOR_set_preference(64, 9), 0);
    EXPECT_EQ(ZOR_get_preference(64), 0);
}

TEST(Locks, TheGlobalLockNestsAndKeepsOtherThreadsOut) {
    // Taken twice, the lock needs two give-backs. The first one below must leave the other thread
    // waiting, and only the second lets it in.
    ZOR_lock();
    ZOR_lock();
    EXPECT_EQ(vyr32_holds_lock(), 1);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        // The question is about the calling thread: this one answers 0 although the main thread
        // holds the lock at that moment.
        EXPECT_EQ(vyr32_holds_lock(), 0);
        ZOR_lock();
        entered = true;
        ZOR_unlock();
    });
    ZOR_unlock();
    // Gives the other thread time to reach the lock. Without the pause, entered could be false
    // merely because the thread had not run yet.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered); // still held once
    // This must come before the join, since the other thread cannot end until it gets the lock.
    ZOR_unlock();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(vyr32_holds_lock(), 0);
}

TEST(Locks, AGiveBackByAThreadThatDoesNotHoldTheLockIsReported) {
    uint32_t faults = fault_count();
    ZOR_lock_mutex();
    std::thread other([] { ZOR_unlock_mutex(); });
    other.join();
    EXPECT_EQ(vyr32_holds_mutex(), 1); // the stray give-back changed nothing
    ZOR_unlock_mutex();
    // No thread holds the global lock here, so this is the second fault. It comes last, which is
    // why the text checked below names the global lock and not the mutex.
    ZOR_unlock();
    EXPECT_EQ(fault_count(), faults + 2);
    EXPECT_NE(last_fault().find("global lock"), std::string::npos) << last_fault();
}

TEST(Errors, TheHostKeepsTheLastText) {
    // A null buffer asks for the serial alone. It grows by one with each text set, so two texts
    // make it serial + 2.
    uint32_t serial = vyr32_last_error(nullptr, 0);
    ZOR_set_error("first");
    ZOR_set_error("Not monaural data");
    // Eight bytes hold seven characters and the terminator.
    char text[8];
    EXPECT_EQ(vyr32_last_error(text, sizeof text), serial + 2);
    EXPECT_STREQ(text, "Not mon"); // cut to the caller's buffer
    EXPECT_EQ(last_error(), "Not monaural data");
}

// ---- timers ----------------------------------------------------------------

struct TimerProbe {
    // The timer thread writes the atomic fields while the test reads them. The linger and
    // release_me fields are plain, so a test sets them before it starts its timer.
    std::atomic<int> calls{0};
    std::atomic<int> without_mutex{0};
    // Stays 0 until the first callback stores its own thread here.
    std::atomic<size_t> thread{0}; // a hash of the thread's id
    // Counts the calls made on another thread than the first call's, so 0 means that one thread
    // made them all.
    std::atomic<int> threads_seen{0};
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    std::chrono::milliseconds linger{0};
    uint32_t release_me = 0; // released from its own callback
};

// Global because a callback is given nothing but the timer's handle. The template argument of
// probe_callback picks the element, which lets two timers run side by side.
TimerProbe probes[2];

template <int N> void HOST_CALL probe_callback(uint32_t /*timer*/) {
    TimerProbe& probe = probes[N];
    if (vyr32_holds_mutex() == 0) {
        ++probe.without_mutex;
    }
    size_t expected = 0;
    size_t me = std::hash<std::thread::id>{}(std::this_thread::get_id());
    // The first call swaps its hash in for 0. Later the swap fails and loads the stored hash into
    // expected, so only a call on a different thread is counted.
    if (!probe.thread.compare_exchange_strong(expected, me) && expected != me) {
        ++probe.threads_seen;
    }
    probe.inside = true;
    if (probe.linger.count() > 0) {
        std::this_thread::sleep_for(probe.linger);
    }
    if (probe.release_me != 0) {
        ZOR_release_timer_handle(probe.release_me);
        // Cleared after the release, so the handle cannot be released a second time.
        probe.release_me = 0;
    }
    // Counted after the release above, so a count of 1 also shows that the callback ran on once
    // its own timer was gone.
    ++probe.calls;
    // Set before inside is cleared: whoever sees the callback as left also sees it as finished.
    probe.finished = true;
    probe.inside = false;
}

class Timers : public ::testing::Test {
  protected:
    // The probes outlive each test, so all their fields return to their starting values before a
    // new timer is registered.
    void SetUp() override {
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
        // No timer test may cause a fault, so one from any host call during the test fails it
        // here.
        EXPECT_EQ(fault_count(), faults) << last_fault();
    }
    uint32_t faults = 0;
};

TEST_F(Timers, FireAtTheirPeriodOrFrequencyOnTheHostsThreadUnderItsMutex) {
    uint32_t by_period = ZOR_register_timer(probe_callback<0>);
    uint32_t by_frequency = ZOR_register_timer(probe_callback<1>);
    EXPECT_NE(by_period, by_frequency);
    // The period is in microseconds and the frequency in calls per second. Over the one second
    // below the ideal counts are 50 and 20, and the upper bounds allow just 2 and 1 more.
    ZOR_set_timer_period(by_period, 20000); // 50 a second
    ZOR_set_timer_frequency(by_frequency, 20);
    ZOR_start_timer(by_period);
    ZOR_start_timer(by_frequency);
    std::this_thread::sleep_for(1000ms);
    ZOR_release_timer_handle(by_period);
    ZOR_release_timer_handle(by_frequency);
    // Loose bounds: a loaded machine delays ticks, and a late tick is not
    // made up for; a timer must never run fast.
    EXPECT_GE(probes[0].calls, 30);
    EXPECT_LE(probes[0].calls, 52);
    EXPECT_GE(probes[1].calls, 12);
    EXPECT_LE(probes[1].calls, 21);
    for (TimerProbe& probe : probes) {
        EXPECT_EQ(probe.without_mutex, 0);
        EXPECT_EQ(probe.threads_seen, 0);
        EXPECT_NE(probe.thread.load(), 0u);
    }
    // Both timers must share one thread, and the next check shows that it is not the test's own.
    EXPECT_EQ(probes[0].thread.load(), probes[1].thread.load());
    EXPECT_NE(probes[0].thread.load(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
    EXPECT_NE(vyr32_timer_thread_id(), 0u);
}

TEST_F(Timers, OnlyAStartedTimerWithAPeriodFires) {
    // Each timer lacks one of the two conditions: this one gets a period but no start, the other a
    // start but no period.
    uint32_t unstarted = ZOR_register_timer(probe_callback<0>);
    uint32_t no_period = ZOR_register_timer(probe_callback<1>);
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
    // In 100 ms a timer of 5 ms would have been due about 20 times, so an unchanged count shows
    // that the stop holds.
    EXPECT_EQ(probes[0].calls, at_stop);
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
    // Callbacks run under the mutex held here, so the count cannot move between this reading and
    // the unlock.
    int before = probes[0].calls;
    std::this_thread::sleep_for(50ms); // the callback is due and waits for the mutex
    EXPECT_EQ(probes[0].calls, before);
    ZOR_stop_timer(timer);
    // The release must return while a due callback is waiting for this very mutex; if it waited
    // for that callback, the two would block each other. Once the mutex is free, the callback must
    // be dropped and not run late.
    ZOR_release_timer_handle(timer);
    ZOR_unlock_mutex();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(probes[0].calls, before);
}

TEST_F(Timers, ReleaseWaitsForACallbackThatIsRunning) {
    uint32_t timer = ZOR_register_timer(probe_callback<0>);
    // Long enough that the release below falls within the first callback.
    probes[0].linger = 150ms;
    ZOR_set_timer_period(timer, 1000);
    ZOR_start_timer(timer);
    // The release may come only once a callback is really running, or there would be nothing for
    // it to wait for.
    while (!probes[0].inside) {
        std::this_thread::sleep_for(1ms);
    }
    ZOR_release_timer_handle(timer);
    // The callback sets finished near its end, so it can be true here only if the release waited
    // out the linger.
    EXPECT_TRUE(probes[0].finished);
    EXPECT_FALSE(probes[0].inside);
    int calls = probes[0].calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(probes[0].calls, calls);
}

TEST_F(Timers, ACallbackMayReleaseItsOwnTimer) {
    uint32_t timer = ZOR_register_timer(probe_callback<0>);
    // Set before the start, so the very first call releases the timer. A release that waited for
    // the running callback would here wait for itself.
    probes[0].release_me = timer;
    ZOR_set_timer_period(timer, 2000);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(100ms);
    // With a period of 2 ms a timer still alive would have been called about 50 times.
    EXPECT_EQ(probes[0].calls, 1);
}

TEST_F(Timers, TimingIsOffUntilAskedAndCountsEveryCallbackWhileOn) {
    VYR32_TIMER_TOTALS totals{};
    // Refreshes totals as well as returning it, so checks that follow a read() may use totals
    // directly.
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
    // Holds only if nothing earlier in the process has switched timing on, since the totals belong
    // to the host and not to a timer.
    EXPECT_EQ(read().callbacks, 0u);
    EXPECT_EQ(totals.inside_ticks, 0);

    // The probe counts all its calls, so those made before timing began are subtracted below.
    const int untimed = probes[0].calls;
    vyr32_time_timers(1);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(300ms);
    ZOR_stop_timer(timer);
    const int timed = probes[0].calls - untimed;
    // Timed callbacks still keep their beat, thread and mutex.
    EXPECT_GE(timed, 15);
    // 300 ms at a period of 10 ms make 30 calls, and one more is allowed for the edges of the
    // window.
    EXPECT_LE(timed, 31);
    EXPECT_EQ(probes[0].without_mutex, 0);
    EXPECT_EQ(probes[0].threads_seen, 0);
    EXPECT_EQ(read().callbacks, static_cast<uint32_t>(timed));
    ASSERT_GT(totals.ticks_per_second, 0);
    const double inside_ms = 1000.0 * static_cast<double>(totals.inside_ticks) /
                             static_cast<double>(totals.ticks_per_second);
    // With 25 calls the sum must reach at least 45 ms, nine tenths of the 50 ms they lingered.
    EXPECT_GE(inside_ms, 2.0 * timed * 0.9); // each lingered 2 ms inside
    // The callbacks run one after another on a single thread, so their time together cannot exceed
    // the 300 ms window; the 50 ms are slack for a late wake-up.
    EXPECT_LE(inside_ms, 300.0 + 50.0);

    // Off keeps the totals; on again starts them from zero.
    vyr32_time_timers(0);
    ZOR_start_timer(timer);
    std::this_thread::sleep_for(50ms);
    ZOR_stop_timer(timer);
    // The calls of the last 50 ms were made with timing off, so they must not have been added.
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
    // All four calls name a handle that was not registered, and each must add one fault of its
    // own.
    EXPECT_EQ(fault_count(), faults + 4);
}

// ---- the DirectSound output ----------------------------------------------

struct BufferCaps {
    // The caller fills this in before GetCaps, which uses it to recognise the structure.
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
        // Shut down first: the output reads these preferences when it opens, so the defaults
        // restored here serve the next test's startup.
        vyr32_shutdown();
        ZOR_set_preference(PREF_USE_WAVEOUT, 0);
        ZOR_set_preference(PREF_DIRECTSOUND_READY, 1);
    }
    void info() {
        // Both pointers start as 1, a value that is neither null nor a real object, so a null
        // found afterwards was written by the host.
        ds = reinterpret_cast<IDirectSound*>(1);
        primary = reinterpret_cast<IDirectSoundBuffer*>(1);
        ZOR_get_DirectSound_info(nullptr, &ds, &primary);
    }
    // Closes the output and opens it again under the preferences of the moment. Pointers from
    // before the release are stale, so info() fetches them anew.
    void reopen() {
        ZOR_digital_handle_release(nullptr);
        ZOR_digital_handle_reacquire(nullptr);
        info();
    }
    // The primary pointer must be set, so tests check it before they call this.
    DWORD primary_flags() {
        BufferCaps caps{sizeof(BufferCaps), 0, 0, 0, 0};
        EXPECT_GE(primary->vtbl->GetCaps(primary, &caps), 0);
        return caps.flags;
    }
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
};

// A plain test without the Output fixture, so no startup has opened the output. The pointers start
// as 1 to show that the host itself writes the nulls.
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
    // Both flags are masked out and compared together, so the check fails if either is missing,
    // whatever other flags are set.
    EXPECT_EQ(primary_flags() & (DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D),
              DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D);
    void* listener = nullptr;
    // DirectSound gives a listener only from a primary buffer made with 3D control, so this shows
    // that the flag works. The query adds a reference, which is given back below.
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
    // With waveOut preferred there is no DirectSound object to hand out, yet the output counts as
    // silent and not as closed.
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(primary, nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_SILENT);

    ZOR_set_preference(PREF_USE_WAVEOUT, 0);
    reopen();
    ASSERT_NE(ds, nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_DIRECTSOUND);
    // The format is mono because DirectSound refuses 3D control on a buffer with more channels.
    // Creating a buffer shows that the reopened object is usable and not merely non-null.
    WAVEFORMATEX format = pcm_format(1, 16, 22050);
    DSBUFFERDESC description{DSBUFFERDESC_BYTES,       DSBCAPS_CTRL3D, 32768, 0, &format,
                             DS3DALG_NO_VIRTUALIZATION};
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_GE(ds->vtbl->CreateSoundBuffer(ds, &description, &buffer, nullptr), 0);
    buffer->vtbl->Release(buffer);
}

TEST_F(Output, WithoutPreference37ThePrimaryBufferHasNo3DControl) {
    // The output is already open with 3D control from SetUp, so the change shows only after the
    // reopen.
    ZOR_set_preference(PREF_DIRECTSOUND_READY, 0);
    reopen();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary_flags() & DSBCAPS_CTRL3D, 0u);
    ZOR_set_preference(PREF_DIRECTSOUND_READY, 1);
    reopen();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary_flags() & DSBCAPS_CTRL3D, DSBCAPS_CTRL3D);
}

TEST_F(Output, ReleasesNestAndOnlyTheLastReacquireReopens) {
    ZOR_digital_handle_release(nullptr);
    // Two releases need two reacquires: the first leaves the output closed, the second opens it.
    ZOR_digital_handle_release(nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_CLOSED);
    ZOR_digital_handle_reacquire(nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_CLOSED);
    ZOR_digital_handle_reacquire(nullptr);
    EXPECT_EQ(vyr32_output_state(), VYR32_OUTPUT_DIRECTSOUND);
    uint32_t faults = fault_count();
    // No release is left to match this one, so it is counted as a fault.
    ZOR_digital_handle_reacquire(nullptr);
    EXPECT_EQ(fault_count(), faults + 1);
}

} // namespace
