// Two host threads call the entries under the host mutex, on shared voices
// and on voices of their own, while the host's timer thread runs the
// streaming and position services at their real rates; a third tries to
// activate and deactivate while a deactivation runs, which must be refused.
// Run under ThreadSanitizer: a data race or a lock-order inversion ends the
// run. A watchdog fails it when an entry or the timer thread stops making
// progress; the timer thread must never sleep; each play reports its end at
// most once; and after the final deactivation every DirectSound object the
// provider obtained has been released exactly once.
//
// stress_test [seconds] [--wide-windows] [--timers-without-mutex]
//   seconds: default 8, half with preference 18 set, half without.
//   --wide-windows: each time a deactivation gives up the host mutex, it waits
//   a little before taking it back, so that the other threads surely get in
//   at every voice it halts.
//   --timers-without-mutex: the timer thread calls the services without the
//   host mutex, as the host contract allows, so that refills and cursor
//   reads run while entries set rate, offset, loop count and loop block on
//   the voices they serve; it pauses at the services' named points, so that
//   entries land between an end report's decision and its callback and
//   between the position service's reading of a 3D buffer and its call.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/play.h"
#include "engine/position_service.h"
#include "engine/slots.h"
#include "engine/stream.h"
#include "engine/testing.h"
#include "engine/volume.h"
#include "entries/activation.h"
#include "entries/auto_update.h"
#include "entries/cone.h"
#include "entries/distances.h"
#include "entries/dll_main.h"
#include "entries/end_callback.h"
#include "entries/listener.h"
#include "entries/playback.h"
#include "entries/sample_data.h"
#include "entries/sample_handles.h"
#include "entries/tables.h"
#include "entries/vectors.h"
#include "entries/volume.h"
#include "host/host_library.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/stress/stress_host.h"
#include "tests/support/object_handle.h"

extern "C" const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}

namespace {

using Clock = std::chrono::steady_clock;

template <typename Fn> Fn entry(const char* table, const char* name) {
    Fn fn = reinterpret_cast<Fn>(stress::lookup(table, name));
    if (fn == nullptr) {
        std::fprintf(stderr, "stress: %s has no row \"%s\"\n", table, name);
        std::exit(1);
    }
    return fn;
}

#define AUDIO(name) entry<decltype(&::name)>(AUDIO_SERVICES_NAME, #name)
#define SAMPLE(name) entry<decltype(&::name)>(SAMPLE_SERVICES_NAME, #name)

struct Entries {
    decltype(&::Y3D_activate) activate;
    decltype(&::Y3D_allocate_3D_sample_handle) allocate;
    decltype(&::Y3D_release_3D_sample_handle) release;
    decltype(&::Y3D_start_3D_sample) start;
    decltype(&::Y3D_stop_3D_sample) stop;
    decltype(&::Y3D_resume_3D_sample) resume;
    decltype(&::Y3D_end_3D_sample) end;
    decltype(&::Y3D_set_3D_sample_data) set_data;
    decltype(&::Y3D_set_3D_sample_volume) set_volume;
    decltype(&::Y3D_set_3D_sample_playback_rate) set_rate;
    decltype(&::Y3D_set_3D_sample_offset) set_offset;
    decltype(&::Y3D_set_3D_sample_loop_count) set_loop_count;
    decltype(&::Y3D_set_3D_sample_loop_block) set_loop_block;
    decltype(&::Y3D_3D_sample_status) status;
    decltype(&::Y3D_3D_sample_offset) offset;
    decltype(&::Y3D_active_3D_sample_count) active_count;
    decltype(&::Y3D_set_3D_sample_distances) set_distances;
    decltype(&::Y3D_set_3D_position) set_position;
    decltype(&::Y3D_set_3D_velocity_vector) set_velocity;
    decltype(&::Y3D_set_3D_orientation) set_orientation;
    decltype(&::Y3D_3D_position) position;
    decltype(&::Y3D_3D_update_position) update_position;
    decltype(&::Y3D_3D_auto_update_position) auto_update;
    decltype(&::Y3D_3D_open_listener) open_listener;
    decltype(&::Y3D_set_3D_EOS) set_eos;
    decltype(&::Y3D_set_3D_sample_obstruction) set_obstruction;
    decltype(&::Y3D_set_3D_sample_occlusion) set_occlusion;
    decltype(&::Y3D_set_3D_sample_cone) set_cone;
} e;

void resolve() {
    e.activate = AUDIO(Y3D_activate);
    e.allocate = AUDIO(Y3D_allocate_3D_sample_handle);
    e.release = AUDIO(Y3D_release_3D_sample_handle);
    e.start = AUDIO(Y3D_start_3D_sample);
    e.stop = AUDIO(Y3D_stop_3D_sample);
    e.resume = AUDIO(Y3D_resume_3D_sample);
    e.end = AUDIO(Y3D_end_3D_sample);
    e.set_data = AUDIO(Y3D_set_3D_sample_data);
    e.set_volume = AUDIO(Y3D_set_3D_sample_volume);
    e.set_rate = AUDIO(Y3D_set_3D_sample_playback_rate);
    e.set_offset = AUDIO(Y3D_set_3D_sample_offset);
    e.set_loop_count = AUDIO(Y3D_set_3D_sample_loop_count);
    e.set_loop_block = AUDIO(Y3D_set_3D_sample_loop_block);
    e.status = AUDIO(Y3D_3D_sample_status);
    e.offset = AUDIO(Y3D_3D_sample_offset);
    e.active_count = AUDIO(Y3D_active_3D_sample_count);
    e.set_distances = AUDIO(Y3D_set_3D_sample_distances);
    e.set_position = AUDIO(Y3D_set_3D_position);
    e.set_velocity = AUDIO(Y3D_set_3D_velocity_vector);
    e.set_orientation = AUDIO(Y3D_set_3D_orientation);
    e.position = AUDIO(Y3D_3D_position);
    e.update_position = AUDIO(Y3D_3D_update_position);
    e.auto_update = AUDIO(Y3D_3D_auto_update_position);
    e.open_listener = AUDIO(Y3D_3D_open_listener);
    e.set_eos = SAMPLE(Y3D_set_3D_EOS);
    e.set_obstruction = SAMPLE(Y3D_set_3D_sample_obstruction);
    e.set_occlusion = SAMPLE(Y3D_set_3D_sample_occlusion);
    e.set_cone = SAMPLE(Y3D_set_3D_sample_cone);
}

// ---- voices the two host threads share, and their own ------------------

constexpr int SHARED_VOICES = 6;
constexpr int OWN_VOICES = 10;
// The last few of each thread's own voices are only started when done and
// otherwise only given setters that leave the play alone, so that they play
// to their end while the rest is busy.
constexpr int QUIET_VOICES = 4;
constexpr int POOL = SHARED_VOICES + 2 * OWN_VOICES;

// Touched only by host threads holding the host mutex.
SAMPLE3D* pool[POOL];
// The book of plays and their end reports, touched by host threads holding
// the host mutex and by the end callback on the timer thread, which may run
// without that mutex: the book has a lock of its own, taken after the host
// mutex.
std::mutex book;
int plays[MAX_SLOTS]; // plays started per slot
int ends_this_play[MAX_SLOTS];
long ends_reported = 0;
long double_reports = 0;
long negative_busy_counters = 0;
bool busy_was_negative[MAX_SLOTS];
// Each slot's status as the last entry left it. Only start and resume make a
// voice play: a slot that an entry left not playing and the next entry finds
// playing was set so by a service, after an entry had stopped, ended or
// released it.
uint32_t status_left[MAX_SLOTS];
long voices_playing_by_themselves = 0;

bool is_playing(uint32_t status) {
    return (status & 0xFF) == STATUS_PLAYING;
}

void check_statuses_left() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const uint32_t now = slot_table[i].status.load();
        if (!is_playing(status_left[i]) && is_playing(now) && ++voices_playing_by_themselves <= 5) {
            std::fprintf(stderr, "stress: voice %d went from status 0x%x to 0x%x with no entry\n",
                         i, status_left[i], now);
        }
    }
}

void note_statuses_left() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        status_left[i] = slot_table[i].status.load();
    }
}
// A quiet voice's play runs to its end untouched, unless a reactivation
// frees the voice meanwhile: its end must then have been reported once.
struct AwaitedEnd {
    bool awaiting = false;
    int slot = -1;
    long epoch = 0;       // activations when the play began
    int64_t done_ms = -1; // when it was first seen ended
};
// A service that runs without the host mutex reports an end after it has
// given the voice back, a moment after the status says done.
constexpr int64_t REPORT_AFTER_DONE_MS = 500;
AwaitedEnd awaited[POOL];
long quiet_plays_heard = 0;
long quiet_plays_lost = 0;
long quiet_plays_in_reactivation = 0; // not awaited

struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    SAMPLE_INFO info;
};
std::vector<Block> blocks;

void make_blocks() {
    struct Shape {
        uint32_t length;
        int32_t bits;
        uint32_t rate;
    };
    // Short enough that voices play to their end within the run.
    const Shape shapes[] = {{2000, 16, 22050},  {9000, 8, 22050},   {16384, 16, 22050},
                            {40000, 16, 44100}, {70001, 8, 11025},  {3, 16, 22050},
                            {32768, 16, 22050}, {120000, 16, 44100}};
    for (const Shape& s : shapes) {
        Block b;
        b.bytes.reset(new uint8_t[s.length]);
        for (uint32_t i = 0; i < s.length; ++i) {
            b.bytes[i] = static_cast<uint8_t>(i * 13u);
        }
        b.info = SAMPLE_INFO{SAMPLE_FORMAT_PCM, b.bytes.get(), s.length, s.rate, s.bits, 1};
        blocks.push_back(std::move(b));
    }
}

void HOST_CALL end_reported(uint32_t client) {
    if (client >= MAX_SLOTS) {
        return;
    }
    const std::lock_guard<std::mutex> hold(book);
    ++ends_reported;
    if (++ends_this_play[client] > 1) {
        ++double_reports;
        std::fprintf(stderr, "stress: voice %u reported the end of one play twice\n", client);
    }
}

void note_play(SAMPLE3D* s) {
    const int i = slot_index(s);
    const std::lock_guard<std::mutex> hold(book);
    if (i >= 0 && s->status.load() == STATUS_PLAYING) {
        ++plays[i];
        ends_this_play[i] = 0;
    }
}

// Set by the thread that deactivates and activates again, around both, and
// read, under the host mutex. Deactivation gives the mutex up at every voice
// it halts, so the other threads' entries run in the middle of it.
enum class Reactivation { none, deactivating, activating };
Reactivation reactivation = Reactivation::none;
// The same, readable without the mutex: the third thread only takes the
// mutex to try its activation changes once a deactivation has begun.
std::atomic<bool> deactivation_begun{false};

long activation_changes_tried = 0;
long activation_changes_wrong = 0;

// ---- progress, for the watchdog ------------------------------------------

constexpr int HOST_THREADS = 3;
struct Progress {
    std::atomic<int64_t> op_started_ms{-1}; // -1: between entries
    std::atomic<const char*> op{""};
    std::atomic<long> ops{0};
};
Progress progress[HOST_THREADS];
std::atomic<bool> stop_threads{false};
// In the second half, the first host thread now and then deactivates and
// activates the provider again while the other goes on with its entries.
std::atomic<bool> churn{false};
std::atomic<long> reactivations{0};
std::atomic<long> epoch{0}; // activations so far: each frees every voice
std::atomic<long> reactivation_failures{0};
std::atomic<bool> stop_watchdog{false};

int64_t now_ms() {
    static const auto start = Clock::now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Where the voices' busy counters stand, for a hang's report.
void print_busy_counters() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const int32_t busy = slot_table[i].busy.load(std::memory_order_seq_cst);
        if (busy != 0) {
            std::fprintf(stderr, "stress: voice %d busy counter %d\n", i, busy);
        }
    }
}

void watchdog() {
    constexpr int64_t limit_ms = 5000;
    uint64_t last_ticks = stress::timer_ticks();
    int64_t last_tick_change = now_ms();
    while (!stop_watchdog.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int64_t now = now_ms();
        for (int t = 0; t < HOST_THREADS; ++t) {
            const int64_t since = progress[t].op_started_ms.load();
            if (since >= 0 && now - since > limit_ms) {
                std::fprintf(stderr, "stress: host thread %d waits for ever in %s\n", t,
                             progress[t].op.load());
                print_busy_counters();
                std::_Exit(2);
            }
        }
        const uint64_t ticks = stress::timer_ticks();
        if (ticks != last_ticks) {
            last_ticks = ticks;
            last_tick_change = now;
        } else if (now - last_tick_change > limit_ms) {
            std::fprintf(stderr, "stress: the timer thread has stopped (%u timers running, %s)\n",
                         stress::timers_running(), stress::timer_thread_state());
            for (int t = 0; t < HOST_THREADS; ++t) {
                const int64_t since = progress[t].op_started_ms.load();
                std::fprintf(stderr, "stress: host thread %d %s %s for %lld ms\n", t,
                             since >= 0 ? "in" : "between entries, last", progress[t].op.load(),
                             static_cast<long long>(since >= 0 ? now - since : 0));
            }
            print_busy_counters();
            std::_Exit(2);
        }
    }
}

// ---- the host threads ------------------------------------------------------

void host_thread(int t, unsigned seed) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    while (!stop_threads.load()) {
        // Half the calls on the voices both threads use.
        const int v =
            pick(2) == 0 ? pick(SHARED_VOICES) : SHARED_VOICES + t * OWN_VOICES + pick(OWN_VOICES);
        const bool quiet = v >= SHARED_VOICES + t * OWN_VOICES + OWN_VOICES - QUIET_VOICES &&
                           v < SHARED_VOICES + (t + 1) * OWN_VOICES;
        int what = pick(24);
        if (quiet) {
            // start (when not playing), bind (when done), or a setter that
            // keeps the play going
            static const int calm[] = {0, 5, 8, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23};
            what = calm[pick(static_cast<int>(sizeof calm / sizeof calm[0]))];
        }
        if (t == 0 && churn.load() && pick(3000) == 0) {
            what = 24;
        }
        static const char* const names[] = {
            "start",        "start",       "stop",        "resume",          "end",
            "bind",         "bind",        "release",     "volume",          "rate",
            "offset",       "loops",       "loop block",  "status",          "position",
            "velocity",     "distances",   "cone",        "obstruction",     "occlusion",
            "end callback", "orientation", "auto update", "update position", "reactivation"};
        progress[t].op.store(names[what]);
        progress[t].op_started_ms.store(now_ms());

        stress::lock_host_mutex();
        check_statuses_left();
        SAMPLE3D* s = pool[v];
        if (s == nullptr) {
            // Allocation failed after a reactivation that went wrong, which
            // is counted; nothing to call on.
            stress::unlock_host_mutex();
            progress[t].op_started_ms.store(-1);
            continue;
        }
        const bool playing = (s->status.load() & 0xFF) == STATUS_PLAYING;
        if (quiet && (what == 0 || what == 5) && playing) {
            what = 13; // a quiet voice's play is left to run out
        }
        AwaitedEnd& wait = awaited[v];
        if (quiet && wait.awaiting && !playing) {
            const std::lock_guard<std::mutex> hold(book);
            const bool same_play = wait.epoch == epoch.load() && slot_index(s) == wait.slot;
            if (wait.done_ms < 0) {
                wait.done_ms = now_ms();
            }
            if (same_play && ends_this_play[wait.slot] == 0 &&
                now_ms() - wait.done_ms <= REPORT_AFTER_DONE_MS) {
                what = 13; // its report may still be on its way: the play is kept
            } else {
                wait.awaiting = false;
            }
            if (!wait.awaiting && same_play) {
                if (ends_this_play[wait.slot] == 1) {
                    ++quiet_plays_heard;
                } else {
                    ++quiet_plays_lost;
                    std::fprintf(stderr,
                                 "stress: voice %d played to its end and reported it %d times\n",
                                 wait.slot, ends_this_play[wait.slot]);
                }
            }
        }
        switch (what) {
        case 0:
        case 1:
            e.start(s);
            note_play(s);
            // A play begun while a deactivation gives up the mutex is halted
            // by it, without an end report, once it reaches the voice.
            if (quiet && s->status.load() == STATUS_PLAYING) {
                if (reactivation == Reactivation::none) {
                    wait = AwaitedEnd{true, slot_index(s), epoch.load(), -1};
                } else {
                    ++quiet_plays_in_reactivation;
                }
            }
            break;
        case 2:
            e.stop(s);
            break;
        case 3:
            e.resume(s);
            note_play(s);
            break;
        case 4:
            e.end(s);
            break;
        case 5:
        case 6:
            if (e.set_data(
                    s, &blocks[static_cast<size_t>(pick(static_cast<int>(blocks.size())))].info) ==
                1) {
                e.set_eos(static_cast<uint32_t>(slot_index(s)), s, end_reported);
                if (pick(4) == 0) {
                    e.set_loop_count(s, pick(3));
                }
            }
            break;
        case 7: {
            // Give the voice back and take whichever slot comes next.
            e.release(s);
            SAMPLE3D* again = e.allocate();
            if (again != nullptr) {
                pool[v] = again;
            }
            break;
        }
        case 8:
            e.set_volume(s, pick(140) - 5);
            break;
        case 9:
            e.set_rate(s, 8000 + pick(40000));
            break;
        case 10:
            e.set_offset(s, static_cast<uint32_t>(pick(150000)));
            break;
        case 11:
            e.set_loop_count(s, pick(5) - 1);
            break;
        case 12:
            e.set_loop_block(s, pick(60000), static_cast<uint32_t>(pick(2) ? pick(80000) : -1));
            break;
        case 13:
            e.status(s);
            e.offset(s);
            e.active_count();
            break;
        case 14:
            e.set_position(as_object(s), static_cast<float>(pick(100)), 0.0f, 1.0f);
            break;
        case 15:
            e.set_velocity(pick(2) ? as_object(s) : e.open_listener(), 0.01f, 0.0f, -0.002f);
            break;
        case 16:
            e.set_distances(s, 200.0f, static_cast<float>(1 + pick(5)));
            break;
        case 17:
            e.set_cone(s, 30.0f, 90.0f, pick(128));
            break;
        case 18:
            e.set_obstruction(s, static_cast<float>(pick(10)) / 10.0f);
            break;
        case 19:
            e.set_occlusion(s, static_cast<float>(pick(10)) / 10.0f);
            break;
        case 20:
            e.set_eos(static_cast<uint32_t>(slot_index(s)), s, pick(8) ? end_reported : nullptr);
            break;
        case 21:
            e.set_orientation(e.open_listener(), 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
            break;
        case 22:
            e.auto_update(pick(3) ? as_object(s) : e.open_listener(), pick(2));
            break;
        case 23:
            e.update_position(as_object(s), 50.0f);
            break;
        default:
            // Every voice is freed; both threads get new ones. The other
            // thread's entries run while deactivation waits for voices, so
            // the plays it awaits are over from here on.
            epoch.fetch_add(1);
            reactivation = Reactivation::deactivating;
            deactivation_begun.store(true);
            stress::pause_after_unlocks(true);
            const int32_t deactivated = e.activate(0);
            stress::pause_after_unlocks(false);
            deactivation_begun.store(false);
            reactivation = Reactivation::activating;
            const int32_t activated = e.activate(1);
            if (deactivated != 0 || activated != 0) {
                if (reactivation_failures.fetch_add(1) < 5) {
                    std::fprintf(stderr, "stress: reactivation answered %d and %d\n", deactivated,
                                 activated);
                }
            }
            reactivation = Reactivation::none;
            for (SAMPLE3D*& voice : pool) {
                voice = e.allocate();
            }
            reactivations.fetch_add(1);
            break;
        }
        // No one holds a counter below 0; one that is will make the next entry
        // on that voice wait for ever. Said here, it names the entry.
        for (int i = 0; i < MAX_SLOTS; ++i) {
            const int32_t busy = slot_table[i].busy.load(std::memory_order_seq_cst);
            if (busy < 0 && !busy_was_negative[i] && ++negative_busy_counters <= 5) {
                std::fprintf(stderr,
                             "stress: voice %d busy counter %d after %s on host thread %d\n", i,
                             busy, names[what], t);
            }
            busy_was_negative[i] = busy < 0;
        }
        note_statuses_left();
        stress::unlock_host_mutex();

        progress[t].op_started_ms.store(-1);
        progress[t].ops.fetch_add(1);
        if (pick(4) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(pick(400)));
        }
    }
}

// While a deactivation runs, a new activation and a second deactivation are
// refused and change nothing.
void activation_thread(unsigned seed) {
    constexpr int t = 2;
    std::mt19937 rng(seed);
    const char* const refusal = "Y3D provider deactivation in progress";
    while (!stop_threads.load()) {
        if (!deactivation_begun.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            continue;
        }
        progress[t].op.store("activation change during deactivation");
        progress[t].op_started_ms.store(now_ms());
        stress::lock_host_mutex();
        if (reactivation == Reactivation::deactivating) {
            const int32_t enable = static_cast<int32_t>(rng() % 2u);
            stress::clear_error();
            const int32_t result = e.activate(enable);
            const int32_t expected = enable != 0 ? 2 : 8;
            ++activation_changes_tried;
            if (result != expected || std::strcmp(stress::last_error(), refusal) != 0) {
                if (++activation_changes_wrong <= 5) {
                    std::fprintf(stderr,
                                 "stress: Y3D_activate(%d) during a deactivation answered %d "
                                 "(\"%s\"), not %d (\"%s\")\n",
                                 enable, result, stress::last_error(), expected, refusal);
                }
            }
        }
        stress::unlock_host_mutex();
        progress[t].op_started_ms.store(-1);
        progress[t].ops.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300u));
    }
}

bool run_phase(int seconds, int32_t lock_preference, bool with_churn, unsigned seed) {
    stress::set_preference(PREF_LOCK_DIRECTSOUND, lock_preference);
    churn.store(with_churn);
    // The host threads are not running: the watchdog watches this thread's
    // activation and deactivation as the first host thread's.
    progress[0].op.store("activation before a half");
    progress[0].op_started_ms.store(now_ms());
    stress::lock_host_mutex();
    const int32_t activated = e.activate(1);
    epoch.fetch_add(1);
    if (activated == 0) {
        for (SAMPLE3D*& s : pool) {
            s = e.allocate();
        }
    }
    stress::unlock_host_mutex();
    progress[0].op_started_ms.store(-1);
    if (activated != 0) {
        std::fprintf(stderr, "stress: activation answered %d\n", activated);
        return false;
    }

    stop_threads.store(false);
    std::thread a(host_thread, 0, seed);
    std::thread b(host_thread, 1, seed * 7919u + 1u);
    std::thread c(activation_thread, seed * 104729u + 2u);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    stop_threads.store(true);
    a.join();
    b.join();
    c.join();

    progress[0].op.store("deactivation after a half");
    progress[0].op_started_ms.store(now_ms());
    stress::lock_host_mutex();
    const int32_t deactivated = e.activate(0);
    stress::unlock_host_mutex();
    progress[0].op_started_ms.store(-1);
    if (deactivated != 0) {
        std::fprintf(stderr, "stress: deactivation answered %d\n", deactivated);
        return false;
    }
    return true;
}

// Without the host mutex, the timer thread pauses at the services' named
// points, so that the host threads' entries land there: between an end
// report's decision and its callback, and between the position service's
// reading of a 3D buffer and its call on it. A plain sleep, which the host's
// count of sleeps on the timer thread does not see.
void pause_at_point(SERVICE_POINT point, int32_t) {
    std::this_thread::sleep_for(
        std::chrono::microseconds(point == SERVICE_POINT::report_after_hold ? 1000 : 2000));
}

} // namespace

int main(int argc, char** argv) {
    int seconds = 8;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--wide-windows") == 0) {
            stress::set_unlock_pause_us(1000);
        } else if (std::strcmp(argv[i], "--timers-without-mutex") == 0) {
            stress::run_timers_without_mutex(true);
            set_service_point_hook(pause_at_point);
        } else if (argv[i][0] >= '0' && argv[i][0] <= '9') {
            seconds = std::atoi(argv[i]);
        } else {
            std::fprintf(
                stderr, "usage: stress_test [seconds] [--wide-windows] [--timers-without-mutex]\n");
            return 2;
        }
    }
    fake::reset_world(fake::Mode::threads);
    stress::set_preference(PREF_DEFAULT_VOLUME, 100);
    stress::set_preference(PREF_DIRECTSOUND_READY, 1);
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    resolve();
    make_blocks();

    stress::start_timer_thread();
    std::thread dog(watchdog);
    // With the host's global lock around DirectSound calls, then without it,
    // so that the lock cannot hide a race between the provider's own fields.
    const int first = seconds / 2 > 0 ? seconds / 2 : 1;
    const int second = seconds - first > 0 ? seconds - first : 1;
    bool ok = run_phase(first, 1, false, 12345u) && run_phase(second, 0, true, 424242u);
    stop_watchdog.store(true);
    dog.join();
    stress::stop_timer_thread();

    const auto& host = stress::faults();
    const fake::World& ds = fake::world();
    const std::vector<std::string> not_released = ds.not_released_once();
    long busy_left = 0;
    for (const SAMPLE3D& s : slot_table) {
        busy_left += s.busy.load() != 0 ? 1 : 0;
    }
    long all_plays = 0;
    for (int p : plays) {
        all_plays += p;
    }
    std::printf("stress: %ld and %ld entry calls, %ld waits, %llu timer calls, %ld plays, %ld end "
                "reports (%ld of %ld plays left alone, %ld begun in a reactivation), %ld buffers, "
                "%ld reactivations, %ld activation changes tried during them\n",
                progress[0].ops.load(), progress[1].ops.load(), host.waits.load(),
                static_cast<unsigned long long>(stress::timer_ticks()), all_plays, ends_reported,
                quiet_plays_heard, quiet_plays_heard + quiet_plays_lost,
                quiet_plays_in_reactivation, static_cast<long>(ds.buffers.size()),
                reactivations.load(), activation_changes_tried);

    struct Check {
        const char* what;
        long count;
    };
    const Check checks[] = {
        {"sleeps on the timer thread", host.sleeps_on_timer_thread.load()},
        {"host mutex errors", host.mutex_errors.load()},
        {"ds_unlock without ds_lock", host.lock_errors.load()},
        {"calls on unknown or released timers", host.timer_errors.load()},
        {"DirectSound calls without the lock preference 18 asks for", ds.lock_violations},
        {"calls on released DirectSound objects", fake::calls_after_release()},
        {"locks outside a buffer", ds.bad_locks},
        {"objects not released exactly once after deactivation",
         static_cast<long>(not_released.size())},
        {"busy counters left taken", busy_left},
        {"times a busy counter fell below 0", negative_busy_counters},
        {"plays that reported their end twice", double_reports},
        {"voices a service set playing after an entry had stopped, ended or released them",
         voices_playing_by_themselves},
        {"reactivations that failed", reactivation_failures.load()},
        {"plays run to their end without one end report", quiet_plays_lost},
        {"activation changes during a deactivation not refused as such", activation_changes_wrong},
    };
    for (const Check& c : checks) {
        if (c.count != 0) {
            std::fprintf(stderr, "stress: %ld %s\n", c.count, c.what);
            ok = false;
        }
    }
    for (size_t i = 0; i < not_released.size() && i < 3; ++i) {
        std::fprintf(stderr, "stress: %s\n", not_released[i].c_str());
    }
    if (ends_reported == 0 || all_plays == 0 || quiet_plays_heard == 0) {
        std::fprintf(stderr, "stress: no voice played to its end; the run proves nothing\n");
        ok = false;
    }
    if (reactivations.load() > 0 && activation_changes_tried == 0) {
        std::fprintf(stderr, "stress: no activation change was tried during a deactivation\n");
        ok = false;
    }
    std::printf("stress: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
