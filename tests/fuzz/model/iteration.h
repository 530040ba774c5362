#pragma once

// What the harness believes about the run of one input: each voice as the
// host bound it, each play it holds to its end, the host threads' state and
// what the service's calls of the tick under way came to. One Iteration
// lives per input; every part reaches it through `it`.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/provider.h"
#include "engine/records.h"
#include "host/directsound.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/support/entry_table.h"

namespace fuzz {

struct Input; // what the second host thread's entries are read from

// The harness's clock moves this much with each tick of a play step.
constexpr uint32_t TICK_MS = 50;
// A voice that makes no progress is given up this long after what it was
// given has been heard; never sooner once it has stopped.
constexpr uint32_t GIVE_UP_MS = 1000;
// A clock jump this large may read as going either way: the give-up bounds,
// which compare times, are not held across it.
constexpr uint32_t BIG_JUMP_MS = 1u << 29;
// What a binding accepts, and the widest range the harness can time.
constexpr uint32_t LOWEST_RATE = 100;
constexpr uint32_t HIGHEST_RATE = 200000;
// A result the fake never gives by itself.
constexpr HRESULT E_FAIL_RESULT = static_cast<HRESULT>(0x80004005u);

// A play the harness holds to its end, from what DirectSound answered the
// service: the refills it took, the ticks it made no progress on, and an
// upper bound on when what was written has been heard.
struct Watch {
    bool on = false;
    bool expect_report = false; // an end callback is registered for this play
    int serial = 0;             // tells a play from the one that replaced it
    fake::FakeBuffer* buffer = nullptr;
    // Refills DirectSound took since the play was planned: after
    // refills_allowed of them the data has run out.
    uint64_t refills = 0;
    uint64_t refills_allowed = 0;
    // A start of known data: the service may end it by exhaustion only once
    // it has refilled refills_needed halves, each a half the cursor has left.
    bool judged = false;
    uint64_t refills_needed = 0;
    // Ticks served without a refill DirectSound took; the half's duration at
    // the rate heard, when the harness knows that rate.
    uint32_t quiet = 0;
    uint32_t bytes_per_second = 0;
    // No later than this, all that was written has been heard.
    bool estimate_known = false;
    uint32_t estimate = 0;
    // Surely making no progress since sure_since (each served tick failed or
    // went past the half's duration): given up by sure_since + sure_wait.
    // Perhaps making none since maybe_since (from three quiet ticks on).
    bool sure_stuck = false;
    uint32_t sure_since = 0;
    uint32_t sure_wait = 0;
    // Perhaps making no progress since maybe_since: a give-up before
    // GIVE_UP_MS of that is early.
    bool maybe_stuck = false;
    uint32_t maybe_since = 0;
    uint32_t maybe_wait = 0; // the longest wait the provider may have fixed
    bool clock_jumped = false;
    // No sooner than this can what the start wrote have been heard (its
    // bytes at the rate that plays them, a tick to spare), while that rate
    // is known and the clock has not gone back: a give-up before GIVE_UP_MS
    // past it is early.
    bool written_known = false;
    uint32_t heard_no_sooner = 0;
    // Data the start wrote whole is heard by `finish`; heard_out once the
    // service has seen it so, after which the voice never answers playing.
    bool timed = false;
    uint32_t finish = 0;
    bool heard_out = false;
    long ticks = 0;
};

// What the host knows of a voice from what it passed in.
struct Voice {
    uint8_t* block = nullptr; // the bound data, while the provider may read it
    uint32_t block_length = 0;
    uint32_t length = 0;
    int32_t bytes_per_sample = 0;
    uint32_t data_rate = 0;
    uint32_t rate = 0; // as last set; 0 plays at the data's own rate
    int32_t loops = 1; // as last set, or 1 since the voice was made anew
    bool callback = false;
    Watch watch;
};

struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length;
};

struct Iteration {
    std::vector<Block> blocks; // data the voices may stream from
    size_t data_bytes = 0;
    int ends[MAX_SLOTS] = {}; // end reports since the voice last started playing
    Voice voices[MAX_SLOTS];
    int next_serial = 0;
    int hold_slot = -1;  // voice whose busy counter the harness holds
    int hold_sleeps = 0; // sleeps until the harness lets it go
    bool tick_while_waiting = false;
    // A second host thread: its next entry runs while an entry waits with the
    // host mutex given up. It leaves alone the voice the waiting entry is at.
    Input* input = nullptr;
    bool other_thread_pending = false;
    int other_thread_depth = 0;
    int avoid_slot = -1;
    bool other_thread_ran = false; // since the last deactivation check
    bool deactivating = false;     // the first thread's entry is a deactivation
    int stream_depth = 0;          // inside stream_service, outside any end callback
    int callback_depth = 0;
    uint8_t callback_action[MAX_SLOTS] = {}; // what the host does inside a voice's end report
    long calls = 0;
    long all_calls = 0;
    long creates[2] = {}; // CreateSoundBuffer calls made for each host thread
    long sleeps = 0;
    std::vector<const fake::FakeBuffer*> frequency_faulted;
    size_t guarded_buffers = 0; // buffers whose memory is poisoned outside a lock
    // What the service asked of each voice's buffer during the tick under way.
    int tick_reads[MAX_SLOTS] = {};
    bool tick_read_failed[MAX_SLOTS] = {};
    int tick_locks[MAX_SLOTS] = {};
    bool tick_lock_usable[MAX_SLOTS] = {};
    bool callback_acted = false;      // an end report during the tick called an entry
    int ended_serial[MAX_SLOTS] = {}; // plays the tick ended and reported ended
    OBJECT3D odd_object{7};           // a 3D handle of a kind the provider does not know
    OBJECT3D temporary_listener{1};   // any record of the listener's kind is the listener
    SAMPLE3D stray{};                 // a record like a voice's, outside the slot table
};

// The input's state, between its first step and its last check.
extern Iteration* it;

// The entries, as the broker received them (resolve_entries).
extern EntryTable e;

Voice& voice(int index);
uint32_t now();
// Milliseconds from then to now, signed: across the wrap as well.
int32_t since(uint32_t then);
SAMPLE3D* slot(uint32_t index);
// The slot a handle names exactly, or -1.
int slot_of(const void* handle);

} // namespace fuzz
