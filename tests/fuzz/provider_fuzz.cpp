// Drives every registered entry of both tables, the two timer services, the
// clock, the host's preferences and every answer of the fake DirectSound
// (result codes of every method, Lock regions and lengths, play cursors,
// success without an object) in any order with any arguments, and checks
// after every step what must hold whatever the host or DirectSound does:
// nothing read or written outside the data, the regions a Lock answering
// DS_OK handed out, or in data the host has let go of (ASan, with each
// buffer's memory poisoned outside what is locked); every call returns; no busy counter or
// lock left taken; each tick reads the cursor of every playing voice it holds
// exactly once; each play reports its end at most once, and a play that runs
// out of data, or that stops making progress, reports its end and stops
// playing within a bound the harness works out from the answers it drew; no
// play is ended before the refills DirectSound took can have played its data,
// unless it stopped making progress; a voice heard out stays heard out; a
// handle that is not a voice changes nothing; a voice never plays without a
// buffer; and a deactivation leaves every DirectSound object the provider
// obtained released exactly once.
//
// The input is read front to back as a list of steps, numbered by
// operations.def; bytes past its end read as 0, so every input is a valid
// program.

#include <sanitizer/asan_interface.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/play.h"
#include "engine/position_service.h"
#include "engine/provider.h"
#include "engine/slots.h"
#include "engine/stream.h"
#include "engine/timing.h"
#include "engine/volume.h"
#include "entries/dll_main.h"
#include "entries/sample_data.h"
#include "entries/tables.h"
#include "host/directsound.h"
#include "host/host_library.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"
#include "tests/support/entry_table.h"

namespace {

// ---- failing ---------------------------------------------------------------

// PROVIDER_FUZZ_TRACE=1 prints every step, to follow an input that fails.
const bool tracing = std::getenv("PROVIDER_FUZZ_TRACE") != nullptr;

void trace(const char* what, long a = 0, long b = 0) {
    if (tracing) {
        std::fprintf(stderr, "  %s %ld %ld\n", what, a, b);
    }
}

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char* format, ...) {
    std::fprintf(stderr, "provider_fuzz: invariant broken: ");
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Far above what any bounded step needs (64 voices, each a few bounded
// lost-buffer repeats), far below what an endless repeat reaches.
constexpr long MAX_CALLS_PER_STEP = 2000000;
constexpr long MAX_SLEEPS_PER_STEP = 100000;
constexpr int MAX_STEPS = 3000;
constexpr size_t MAX_DATA_BYTES = 4u << 20;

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

// ---- input -------------------------------------------------------------

struct Input {
    const uint8_t* p;
    size_t n;
    bool empty() const {
        return n == 0;
    }
    uint8_t u8() {
        if (n == 0) {
            return 0;
        }
        --n;
        return *p++;
    }
    uint16_t u16() {
        return static_cast<uint16_t>(u8() | (u8() << 8));
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | (static_cast<uint32_t>(u16()) << 16);
    }
    uint32_t pick(uint32_t count) {
        return u8() % count;
    }
};

// ---- operations ----------------------------------------------------------

#define NO_OPERATION(name, weight)

enum class Step {
#define STEP(name, weight) name,
#define ENTRY NO_OPERATION
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
};

enum class Entry {
#define STEP NO_OPERATION
#define ENTRY(name, weight) name,
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
};

// Each operation owns as many consecutive codes as its weight.
const std::vector<Step>& step_codes() {
    static const std::vector<Step> codes = [] {
        std::vector<Step> v;
#define STEP(name, weight) v.insert(v.end(), weight, Step::name);
#define ENTRY NO_OPERATION
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
        return v;
    }();
    return codes;
}

const std::vector<Entry>& entry_codes() {
    static const std::vector<Entry> codes = [] {
        std::vector<Entry> v;
#define STEP NO_OPERATION
#define ENTRY(name, weight) v.insert(v.end(), weight, Entry::name);
#include "tests/fuzz/operations.def"
#undef STEP
#undef ENTRY
        return v;
    }();
    return codes;
}

template <typename Op> Op pick_operation(Input& in, const std::vector<Op>& codes) {
    return codes[in.u8() % codes.size()];
}

float float_from(Input& in) {
    static const float specials[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     0.5f,
                                     127.0f,
                                     360.0f,
                                     0.0001f,
                                     0.00005f,
                                     1e-40f,
                                     1e38f,
                                     -1e38f,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::quiet_NaN(),
                                     -std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity(),
                                     90.5f,
                                     181.5f,
                                     4294967296.0f,
                                     2147483648.0f,
                                     -2147483904.0f};
    const uint32_t choice = in.u8();
    constexpr uint32_t n = sizeof specials / sizeof specials[0];
    if (choice < n) {
        return specials[choice];
    }
    if (choice < 200) {
        // Small values with a fraction, the host's usual range.
        return static_cast<float>(static_cast<int16_t>(in.u16())) / 64.0f;
    }
    const uint32_t bits = in.u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t int_from(Input& in, uint32_t near = 0) {
    static const uint32_t specials[] = {
        0,     1,     2,          3,          4,          7,          8,          16,    127,
        128,   200,   0xFFFFFFFB, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x80000001, 16383, 16384,
        16385, 32767, 32768,      32769,      22050,      11025,      44100};
    const uint32_t choice = in.u8();
    constexpr uint32_t n = sizeof specials / sizeof specials[0];
    if (choice < n) {
        return specials[choice];
    }
    if (choice < n + 8) {
        // Around a value of the voice: its length, say.
        return near + (choice - n) - 4;
    }
    if (choice < 200) {
        return in.u16();
    }
    return in.u32();
}

// Mostly the usual rates; else the edges of what a binding accepts and far
// past them, negative ones included.
uint32_t rate_from(Input& in) {
    static const uint32_t usual[] = {22050, 11025, 44100};
    static const uint32_t odd[] = {
        0,          1,      99,          100,         8000,        48000,
        200000,     200001, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, static_cast<uint32_t>(-22050),
        0x00010000u};
    const uint32_t choice = in.u8();
    if (choice < 200) {
        return usual[choice % 3];
    }
    if (choice < 248) {
        return odd[choice % 13];
    }
    return in.u32();
}

// ---- the entries, as the broker received them --------------------------

EntryTable e;

void resolve_entries() {
    std::vector<std::string> missing;
    e = registered_entries(missing);
    for (const std::string& row : missing) {
        std::fprintf(stderr, "provider_fuzz: no row for %s\n", row.c_str());
    }
    if (!missing.empty()) {
        std::abort();
    }
    // Every function row must be one the harness drives.
    const char* tables[] = {AUDIO_SERVICES_NAME, SAMPLE_SERVICES_NAME};
    for (const char* table : tables) {
        const auto& rows = fake::host().interfaces[table];
        const auto& names = fake::host().entry_names[table];
        const int32_t expected = table == tables[0] ? AUDIO_SERVICES_ROWS : SAMPLE_SERVICES_ROWS;
        if (static_cast<int32_t>(rows.size()) != expected) {
            fail("a table has %ld rows, not %ld", static_cast<long>(rows.size()),
                 static_cast<long>(expected));
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != ENTRY_FUNCTION) {
                continue;
            }
            bool known = false;
            for (const EntryName& entry : ENTRY_NAMES) {
                known = known ||
                        (std::strcmp(entry.interface_name, table) == 0 && names[i] == entry.name);
            }
            if (!known) {
                std::fprintf(stderr, "provider_fuzz: row \"%s\" is not driven\n", names[i].c_str());
                std::abort();
            }
        }
    }
}

// ---- per-iteration state -----------------------------------------------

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
}* it = nullptr;

Voice& voice(int index) {
    return it->voices[index];
}

uint32_t now() {
    return fake::host().now_ms;
}

int32_t since(uint32_t then) {
    return static_cast<int32_t>(now() - then);
}

SAMPLE3D* slot(uint32_t index) {
    return &slot_table[index % MAX_SLOTS];
}

// The slot a handle names exactly, or -1.
int slot_of(const void* handle) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(&slot_table[0]);
    const uintptr_t at = reinterpret_cast<uintptr_t>(handle);
    if (at < first || (at - first) % sizeof(SAMPLE3D) != 0 ||
        (at - first) / sizeof(SAMPLE3D) >= MAX_SLOTS) {
        return -1;
    }
    return static_cast<int>((at - first) / sizeof(SAMPLE3D));
}

SAMPLE3D* inside_slot(Input& in, uint32_t alignment) {
    const uintptr_t base = reinterpret_cast<uintptr_t>(slot(in.u8()));
    const uint32_t places = static_cast<uint32_t>(sizeof(SAMPLE3D)) / alignment;
    return reinterpret_cast<SAMPLE3D*>(base + alignment * (1 + in.u8() % (places - 1)));
}

// A handle for the voice entries: any of the 64 slots, free or not, or one
// that is no voice: null, the listener's, a record outside the table, a
// pointer to any byte inside a slot.
SAMPLE3D* sample_from(Input& in) {
    const uint32_t choice = in.u8();
    if (choice < 240) {
        SAMPLE3D* sample = slot(choice);
        if (it->other_thread_depth > 0 && slot_of(sample) == it->avoid_slot) {
            return nullptr; // one thread cannot play both sides of a wait for one voice
        }
        return sample;
    }
    if (choice < 248) {
        return nullptr;
    }
    if (choice < 250) {
        return reinterpret_cast<SAMPLE3D*>(e.open_listener());
    }
    if (choice < 252) {
        return &it->stray;
    }
    return inside_slot(in, 1);
}

// A handle for the 3D object entries: a voice, null, the listener, another
// record of the listener's kind, one of a kind nobody knows, or a record of
// the voices' kind that is no voice: outside the table or inside a slot.
OBJECT3D* object_from(Input& in) {
    const uint32_t choice = in.u8();
    if (choice < 192) {
        return as_object(slot(choice));
    }
    switch (choice % 8) {
    case 0:
    case 6:
        return nullptr;
    case 1:
    case 7:
        return e.open_listener();
    case 2:
        return &it->temporary_listener;
    case 3:
        it->odd_object.kind = static_cast<int32_t>(in.u32() | 2u); // never 0 or 1
        return &it->odd_object;
    case 4:
        return as_object(&it->stray);
    default:
        // Word-aligned, as the kind word is read.
        return as_object(inside_slot(in, 4));
    }
}

float* out_float(Input& in, float* place) {
    return in.u8() < 32 ? nullptr : place;
}

// ---- handles that are no voice ------------------------------------------

// An entry given a handle that is not exactly a slot's address must leave
// every slot and the stray record as they were; a voice entry must also
// leave DirectSound alone and answer as for a free voice.
class NotAVoice {
  public:
    explicit NotAVoice(const void* handle) : on_(slot_of(handle) < 0) {
        if (on_) {
            table_.resize(sizeof slot_table);
            std::memcpy(table_.data(), slot_table, sizeof slot_table);
            std::memcpy(&stray_, &it->stray, sizeof stray_);
            calls_ = it->all_calls;
        }
    }

    void check(const char* entry, bool answered_as_free = true, bool voice_entry = true) const {
        if (!on_) {
            return;
        }
        if (!answered_as_free) {
            fail("%s on a handle that is no voice did not answer as for a free voice", entry);
        }
        if (voice_entry && it->all_calls != calls_) {
            fail("%s on a handle that is no voice made %ld DirectSound calls", entry,
                 it->all_calls - calls_);
        }
        if (std::memcmp(table_.data(), slot_table, sizeof slot_table) != 0) {
            fail("%s on a handle that is no voice changed the slot table", entry);
        }
        if (std::memcmp(&stray_, &it->stray, sizeof stray_) != 0) {
            fail("%s wrote into a record outside the slot table", entry);
        }
    }

  private:
    bool on_;
    std::vector<uint8_t> table_;
    SAMPLE3D stray_{};
    long calls_ = 0;
};

// ---- data the host lets go of ------------------------------------------

void poison(const uint8_t* block, uint32_t length) {
    if (block != nullptr) {
        ASAN_POISON_MEMORY_REGION(block, length);
    }
}

// The voice no longer holds its data: the host may free it, so any read of it
// from now on is an ASan report.
void let_go(Voice& v) {
    poison(v.block, v.block_length);
    v.block = nullptr;
    v.length = 0;
}

// ---- faults pending -----------------------------------------------------

HRESULT predicted(const fake::FakeObject& o, const std::string& method) {
    const auto queued = o.script.find(method);
    if (queued != o.script.end() && !queued->second.empty()) {
        return queued->second.front();
    }
    const auto sticky = o.sticky.find(method);
    return sticky == o.sticky.end() ? DS_OK : sticky->second;
}

bool pending_fault(const fake::FakeObject& o, const std::string& method) {
    const auto queued = o.script.find(method);
    if (queued != o.script.end() && !queued->second.empty()) {
        return true;
    }
    const auto sticky = o.sticky.find(method);
    return sticky != o.sticky.end() && sticky->second != DS_OK;
}

// Answers pending on what the streaming service calls, other than the fake's
// own: refills may stall or run ahead then, so the clock no longer tells when
// data is heard.
bool disturbed(const fake::FakeBuffer& b) {
    if (!b.lock_answers.empty() || !b.cursor_answers.empty()) {
        return true;
    }
    static const std::string methods[] = {"GetCurrentPosition", "Lock", "Unlock", "Restore"};
    for (const std::string& m : methods) {
        if (pending_fault(b, m)) {
            return true;
        }
    }
    return false;
}

bool frequency_faulted(const fake::FakeBuffer* b) {
    for (const fake::FakeBuffer* f : it->frequency_faulted) {
        if (f == b) {
            return true;
        }
    }
    return false;
}

// ---- what DirectSound answers -------------------------------------------

// A Lock answer as the provider receives it.
struct LockRegions {
    HRESULT result;
    uint8_t* first;
    DWORD first_length;
    uint8_t* second;
    DWORD second_length;
};

// What the fake is about to answer a Lock: the next scripted answer, else its
// own regions of the range asked for.
LockRegions next_lock(fake::FakeBuffer& b, DWORD offset, DWORD bytes) {
    uint8_t* const base = b.memory.data();
    if (!b.lock_answers.empty()) {
        const fake::LockAnswer& a = b.lock_answers.front();
        const auto at = [base](int64_t place) {
            return place == fake::NO_ADDRESS ? nullptr : base + place;
        };
        return {a.result, at(a.first), a.first_length, at(a.second), a.second_length};
    }
    const HRESULT r = predicted(b, "Lock");
    const DWORD size = static_cast<DWORD>(b.memory.size());
    if (r < 0 || offset >= size || bytes > size) {
        return {r < 0 ? r : E_FAIL_RESULT, nullptr, 0, nullptr, 0};
    }
    const DWORD first = bytes <= size - offset ? bytes : size - offset;
    return {r, base + offset, first, bytes > first ? base : nullptr, bytes - first};
}

// The only answer the provider may write into: success itself, regions that
// are together exactly the bytes asked for, each with a length addressed.
bool usable(const LockRegions& l, DWORD count) {
    return l.result == DS_OK && l.first != nullptr && l.first_length <= count &&
           l.second_length == count - l.first_length &&
           (l.second_length == 0 || l.second != nullptr);
}

// A buffer's memory belongs to the provider only inside the regions a lock
// handed out, until it unlocks: elsewhere, and at every other time, any
// access is an ASan report, though it lies inside the fake's allocation.
void guard_memory(fake::FakeBuffer& b) {
    if (!b.memory.empty()) {
        ASAN_POISON_MEMORY_REGION(b.memory.data(), b.memory.size());
    }
}

void lend_memory(fake::FakeBuffer& b, uint8_t* at, DWORD length) {
    uint8_t* const begin = b.memory.data();
    uint8_t* const end = begin + b.memory.size();
    if (at == nullptr || length == 0 || at < begin || at >= end) {
        return;
    }
    const size_t inside = static_cast<size_t>(end - at);
    ASAN_UNPOISON_MEMORY_REGION(at, length < inside ? length : inside);
}

void guard_new_buffers() {
    const auto& buffers = fake::world().buffers;
    for (; it->guarded_buffers < buffers.size(); ++it->guarded_buffers) {
        guard_memory(*buffers[it->guarded_buffers]);
    }
}

void unguard_buffers() {
    for (fake::FakeBuffer* b : fake::world().buffers) {
        if (!b->memory.empty()) {
            ASAN_UNPOISON_MEMORY_REGION(b->memory.data(), b->memory.size());
        }
    }
}

// A read the provider must count as failed: a failure code, or a cursor that
// lies outside the buffer.
bool cursor_read_fails(const fake::FakeBuffer& b) {
    if (!b.cursor_answers.empty()) {
        const fake::CursorAnswer& a = b.cursor_answers.front();
        return a.result < 0 || a.play_cursor >= VOICE_BUFFER_BYTES;
    }
    return predicted(b, "GetCurrentPosition") < 0 || b.play_cursor >= VOICE_BUFFER_BYTES;
}

// ---- plays held to their end ------------------------------------------

// The rate a voice is heard at, in bytes a second, where the harness knows
// it for certain; else 0.
uint32_t known_byte_rate(const Voice& v, const fake::FakeBuffer* b, uint32_t rate_set) {
    const uint32_t rate = rate_set != 0 ? rate_set : v.data_rate;
    if (b == nullptr || frequency_faulted(b) || v.bytes_per_sample < 1 || v.bytes_per_sample > 4 ||
        rate < LOWEST_RATE || rate > HIGHEST_RATE) {
        return 0;
    }
    return static_cast<uint32_t>(v.bytes_per_sample) * rate;
}

// How long bytes take at bytes_per_second, rounded up, and a millisecond more
// for the provider's own rounding.
uint32_t ms_for(uint64_t bytes, uint32_t bytes_per_second) {
    return static_cast<uint32_t>((bytes * 1000u + bytes_per_second - 1) / bytes_per_second) + 1;
}

// Ticks a voice surely makes no progress on once it has gone this many
// without a refill: past a half's duration at the rate heard, with room for
// the provider's rounding and its allowance for the timer.
uint32_t quiet_limit(uint32_t bytes_per_second) {
    return (HALF_BUFFER_BYTES * 1000u / bytes_per_second + 1) / STREAM_TICK_MS + 4;
}

// Each refill writes a half; the data lasts at most loops × length bytes, and
// the fourth refill that finds it exhausted ends the play; one more to spare.
uint64_t refills_allowed(const Voice& v) {
    if (v.loops == 0) {
        return std::numeric_limits<uint64_t>::max(); // never runs out; no progress still ends it
    }
    const uint64_t bytes = uint64_t{static_cast<uint32_t>(v.loops)} * v.length;
    return bytes / HALF_BUFFER_BYTES + 4 + 1;
}

// The rate changes while a play is watched: the buffer plays on at the new
// rate, so what the play has still to run takes the rate before over the new
// one as long; where the rate that plays is not known, there is no time bound.
void retime_watch(int index, uint32_t rate) {
    Voice& v = voice(index);
    Watch& w = v.watch;
    const uint32_t before = known_byte_rate(v, w.buffer, v.rate);
    const uint32_t after = known_byte_rate(v, w.buffer, rate);
    if (frequency_faulted(w.buffer) || before == 0 || after == 0) {
        w.timed = false;
        w.estimate_known = false;
    }
    w.bytes_per_second = after;
    // Past half the clock's range a time would read as behind: the
    // provider keeps an end there, and so does the harness.
    const auto rescaled = [before, after](uint32_t left) {
        const uint64_t scaled = uint64_t{left} * before / after;
        return now() + static_cast<uint32_t>(scaled < 0x7FFFFFFFu ? scaled : 0x7FFFFFFFu);
    };
    if (w.timed && since(w.finish) < 0) {
        w.finish = rescaled(w.finish - now());
    }
    if (w.estimate_known && since(w.estimate) < 0) {
        w.estimate = rescaled(w.estimate - now() + 1);
    }
}

// A start or resume made a new play of the voice.
void begin_play(int index, bool started, bool clean_before) {
    Voice& v = voice(index);
    Watch& w = v.watch;
    it->ends[index] = 0; // a new play: its end may be reported once
    w = Watch{};
    fake::FakeBuffer* b = fake::buffer_of(slot_table[index].buffer.load());
    if (b == nullptr) {
        return; // check_step reports a voice that plays without a buffer
    }
    const SAMPLE3D& s = slot_table[index];
    w.on = true;
    w.serial = ++it->next_serial;
    w.buffer = b;
    w.expect_report = v.callback;
    w.refills_allowed = refills_allowed(v);
    // The start wrote the whole buffer at most, and nothing before it can
    // still be heard.
    w.bytes_per_second = known_byte_rate(v, b, v.rate);
    if (w.bytes_per_second != 0) {
        w.estimate_known = true;
        w.estimate = now() + ms_for(VOICE_BUFFER_BYTES, w.bytes_per_second);
    }
    const int32_t bytes_per_sample = v.bytes_per_sample;
    const uint32_t whole_length =
        bytes_per_sample > 1
            ? s.length.load() - s.length.load() % static_cast<uint32_t>(bytes_per_sample)
            : s.length.load();
    // A start plays from the beginning for the loop count left: every half
    // of data must be refilled over once the cursor has left it before the
    // data can have been heard; the play's end by exhaustion comes later.
    const uint32_t loop_end = s.loop_end.load();
    if (started && s.loop_start.load() == 0 &&
        (loop_end == LOOP_END_OF_DATA || loop_end >= s.length.load())) {
        const int32_t loops = s.loop_count.load();
        w.judged = true;
        w.refills_needed =
            loops == 0
                ? std::numeric_limits<uint64_t>::max()
                : (uint64_t{static_cast<uint32_t>(loops)} * whole_length + HALF_BUFFER_BYTES - 1) /
                      HALF_BUFFER_BYTES;
    }
    // Data of one pass that the start wrote whole is heard by its duration at
    // the rate DirectSound plays, unless a failed SetFrequency left it unknown.
    const uint32_t rate = v.rate != 0 ? v.rate : v.data_rate;
    if (!started || !clean_before || v.loops != 1 || frequency_faulted(b) ||
        (bytes_per_sample != 1 && bytes_per_sample != 2) || rate == 0 || rate > HIGHEST_RATE) {
        return;
    }
    const uint32_t whole = v.length - v.length % static_cast<uint32_t>(bytes_per_sample);
    if (whole == 0 || whole > VOICE_BUFFER_BYTES) {
        return;
    }
    w.timed = true;
    w.finish =
        now() + static_cast<uint32_t>(uint64_t{whole} * 1000u /
                                      (uint64_t{static_cast<uint32_t>(bytes_per_sample)} * rate));
}

// The host changed where the play is or how often it loops: the rest of it
// is bounded anew from now; what it has made of progress runs on.
void replan(int index) {
    SAMPLE3D& s = slot_table[index];
    Voice& v = voice(index);
    Watch& w = v.watch;
    fake::FakeBuffer* b = fake::buffer_of(s.buffer.load());
    if (!status_low_byte_playing(s.status.load()) || b == nullptr) {
        return;
    }
    if (!w.on || w.buffer != b) {
        w = Watch{}; // what the play was given is not known
        w.on = true;
        w.buffer = b;
        w.bytes_per_second = known_byte_rate(v, b, v.rate);
    }
    w.serial = ++it->next_serial;
    w.expect_report = v.callback && (s.status.load() == STATUS_PLAYING || it->ends[index] > 0);
    w.refills = 0;
    w.refills_allowed = refills_allowed(v);
    w.judged = false;
    w.timed = false;
    w.heard_out = false;
}

// After a host entry that may end the play: stop, end, release, binding.
void settle(int index) {
    if (index >= 0 && !status_low_byte_playing(slot_table[index].status.load())) {
        voice(index).watch.on = false;
    }
}

void forget_voices() {
    for (Voice& v : it->voices) {
        let_go(v);
        v = Voice{};
    }
}

// What the fake is about to answer: the memory a lock lends, and what the
// service's calls of the tick under way came to for each voice.
void note_call(const fake::Call& c) {
    guard_new_buffers();
    const bool lock = c.method == "Lock" && c.args.size() == 3;
    const bool unlock = c.method == "Unlock";
    const bool cursor = c.method == "GetCurrentPosition";
    if (!lock && !unlock && !cursor) {
        return;
    }
    // Voice buffers are named buf1, buf2, ... in the order they were made.
    const std::string& name = c.object;
    if (name.size() < 4 || name.compare(0, 3, "buf") != 0) {
        return;
    }
    size_t number = 0;
    for (size_t k = 3; k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') {
            return;
        }
        number = number * 10 + static_cast<size_t>(name[k] - '0');
    }
    auto& buffers = fake::world().buffers;
    if (number == 0 || number > buffers.size() || buffers[number - 1]->name != name) {
        return;
    }
    fake::FakeBuffer* b = buffers[number - 1];
    if (unlock) {
        guard_memory(*b);
        return;
    }
    const bool service = it->stream_depth > 0 && it->callback_depth == 0;
    bool refill_usable = false;
    if (lock) {
        const DWORD count = static_cast<DWORD>(c.args[1]);
        const LockRegions l = next_lock(*b, static_cast<DWORD>(c.args[0]), count);
        guard_memory(*b);
        refill_usable = usable(l, count);
        // A region handed out with DS_OK is the provider's, up to the bytes
        // it asked for in all; nothing of another success code is.
        if (l.result == DS_OK) {
            const DWORD first = l.first_length < count ? l.first_length : count;
            const DWORD rest = count - first;
            lend_memory(*b, l.first, first);
            lend_memory(*b, l.second, l.second_length < rest ? l.second_length : rest);
        }
        // A refill locks one half; the silence of a reset locks the whole buffer.
        if (count != HALF_BUFFER_BYTES) {
            return;
        }
    }
    if (!service) {
        return;
    }
    const bool read_fails = cursor && cursor_read_fails(*b);
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (slot_table[i].buffer.load() != b->com()) {
            continue;
        }
        if (cursor) {
            ++it->tick_reads[i];
            it->tick_read_failed[i] = it->tick_read_failed[i] || read_fails;
        } else {
            // A lost buffer is restored and locked again: the last answer counts.
            ++it->tick_locks[i];
            it->tick_lock_usable[i] = refill_usable;
        }
    }
}

// A served tick of a watched play, as the provider must count it: progress
// is a refill DirectSound took; a tick whose cursor read failed, whose due
// refill was refused, or that comes past a half's duration without a refill
// makes none.
void account_tick(int index, Watch& w) {
    if (it->tick_reads[index] == 0) {
        return; // not served: held, or not playing
    }
    ++w.ticks;
    const bool refilled = it->tick_locks[index] > 0 && it->tick_lock_usable[index];
    const bool failed = it->tick_read_failed[index] || (it->tick_locks[index] > 0 && !refilled);
    const uint32_t quiet = w.quiet;
    if (refilled) {
        ++w.refills;
        w.quiet = 0;
        if (w.estimate_known) {
            // At most a half more, heard at most the rest of the buffer later.
            const uint32_t from = since(w.estimate) < 0 ? w.estimate : now();
            w.estimate = from + ms_for(HALF_BUFFER_BYTES + VOICE_BUFFER_BYTES, w.bytes_per_second);
        }
    } else if (w.quiet != std::numeric_limits<uint32_t>::max()) {
        ++w.quiet;
    }
    const bool sure = failed || (!refilled && w.bytes_per_second != 0 &&
                                 quiet >= quiet_limit(w.bytes_per_second));
    // The provider's half duration is at least three ticks.
    const bool maybe = failed || (!refilled && quiet >= 3);
    // The provider fixes its wait when it finds the voice stuck (what was
    // written, heard, and GIVE_UP_MS more) and keeps its length when the
    // clock is set back; it finds it stuck on some tick of the run the
    // harness thinks perhaps stuck.
    if (!maybe) {
        w.maybe_stuck = false;
    } else {
        if (!w.maybe_stuck) {
            w.maybe_stuck = true;
            w.maybe_since = now();
            w.maybe_wait = 0;
        } else if (since(w.maybe_since) < 0) {
            w.maybe_since = now();
        }
        uint32_t wait = std::numeric_limits<uint32_t>::max();
        if (w.estimate_known) {
            const uint32_t to_hear = since(w.estimate) >= 0 ? 0 : w.estimate - now();
            if (to_hear < BIG_JUMP_MS) {
                wait = to_hear + GIVE_UP_MS;
            }
        }
        w.maybe_wait = wait > w.maybe_wait ? wait : w.maybe_wait;
    }
    // Surely stuck from a tick on which the provider was stuck too: it found
    // the voice stuck on that tick or before, so its wait is bounded by the
    // longest up to then, begun no later, and begun again no later when the
    // clock went back.
    if (!sure) {
        w.sure_stuck = false;
    } else if (!w.sure_stuck) {
        w.sure_stuck = true;
        w.sure_since = now();
        w.sure_wait = w.maybe_wait;
    } else if (since(w.sure_since) < 0) {
        w.sure_since = now();
    }
}

void report_play(int index, const char* bound, const Watch& w) {
    const SAMPLE3D& s = slot_table[index];
    std::fprintf(stderr,
                 "voice %d, %s: status 0x%x, %d end reports, %ld ticks served, %llu refills "
                 "(%llu allowed, %llu needed), quiet %u, %s since %u for %u ms, now %u, "
                 "offset %u of %u, loops %d\n",
                 index, bound, s.status.load(), it->ends[index], w.ticks,
                 static_cast<unsigned long long>(w.refills),
                 static_cast<unsigned long long>(w.refills_allowed),
                 static_cast<unsigned long long>(w.refills_needed), w.quiet,
                 w.sure_stuck    ? "stuck"
                 : w.maybe_stuck ? "perhaps stuck"
                                 : "progressing",
                 w.sure_stuck ? w.sure_since : w.maybe_since, w.sure_wait, now(), s.offset.load(),
                 s.length.load(), s.loop_count.load());
}

// The service ended a play: by exhaustion only once its refills can have
// played the data, else only after it made no progress for GIVE_UP_MS.
void check_not_early(int index, const Watch& w) {
    if (!w.judged || w.refills >= w.refills_needed) {
        return;
    }
    if (w.maybe_stuck &&
        (w.clock_jumped || since(w.maybe_since) >= static_cast<int32_t>(GIVE_UP_MS))) {
        return;
    }
    report_play(index, "ended early", w);
    fail("voice %d was ended before its data can have been heard, while making progress", index);
}

// A held play that no longer plays, though the host did not end it, was
// ended by the service: its end must have been reported.
void check_ended(int index) {
    Watch& w = voice(index).watch;
    if (!w.on || status_low_byte_playing(slot_table[index].status.load())) {
        return;
    }
    trace("ended by the service: voice, reports", index, it->ends[index]);
    if (w.expect_report && it->ends[index] != 1) {
        report_play(index, "ended", w);
        fail("voice %d stopped playing with %d end reports", index, it->ends[index]);
    }
    w.on = false;
}

// A voice heard out answers done from then on, whatever the clock or the
// rate does, until the host gives it something to play.
void check_heard_out(int index, uint32_t status) {
    const Watch& w = voice(index).watch;
    if (w.on && w.heard_out && status_low_byte_playing(status)) {
        report_play(index, "heard out before", w);
        fail("voice %d answers playing (0x%x) again after its data was heard", index, status);
    }
}

// After a tick: has a bound of the play passed?
void check_watch(int index) {
    Watch& w = voice(index).watch;
    SAMPLE3D* s = &slot_table[index];
    if (w.heard_out) {
        check_heard_out(index, e.status(s));
    }
    if (w.timed && since(w.finish) >= static_cast<int32_t>(TICK_MS)) {
        w.timed = false;
        trace("heard out: voice, reports", index, it->ends[index]);
        if (w.expect_report && it->ends[index] == 0) {
            report_play(index, "heard out", w);
            fail("voice %d was not reported ended after its data was heard", index);
        }
        if (status_low_byte_playing(e.status(s))) {
            report_play(index, "heard out", w);
            fail("voice %d still answers playing after its data was heard", index);
        }
        // The service has seen it heard out only if it served the voice.
        w.heard_out = it->tick_reads[index] > 0;
    }
    const char* bound = nullptr;
    if (w.refills >= w.refills_allowed) {
        bound = "out of data";
    } else if (w.sure_stuck && w.sure_wait != std::numeric_limits<uint32_t>::max() &&
               since(w.sure_since) >= static_cast<int32_t>(w.sure_wait + TICK_MS)) {
        bound = "no progress";
    }
    if (bound == nullptr) {
        return;
    }
    trace(bound, index, w.ticks);
    if (status_low_byte_playing(s->status.load())) {
        report_play(index, bound, w);
        fail("voice %d still plays past its bound (%s)", index, bound);
    }
    check_ended(index);
}

// ---- the host's side of plays --------------------------------------------

// Start or resume through the entry, and hold the play it makes to its end.
void start_voice(SAMPLE3D* sample, bool resume) {
    const int index = slot_of(sample);
    const uint32_t before = index >= 0 ? sample->status.load() : 0;
    const fake::FakeBuffer* b = index >= 0 ? fake::buffer_of(sample->buffer.load()) : nullptr;
    const bool clean = b != nullptr && !disturbed(*b);
    NotAVoice not_a_voice(sample);
    if (resume) {
        e.resume(sample);
    } else {
        e.start(sample);
    }
    not_a_voice.check(resume ? "resume" : "start");
    // Resuming a voice that plays changes nothing.
    if (index >= 0 && sample->status.load() == STATUS_PLAYING &&
        (!resume || before != STATUS_PLAYING)) {
        begin_play(index, !resume, clean);
    } else {
        settle(index); // a start halts the voice before it finds nothing to play
    }
}

void set_callback(uint32_t client, SAMPLE3D* sample, EOS_CALLBACK callback) {
    NotAVoice not_a_voice(sample);
    const EOS_CALLBACK previous = e.set_end_callback(client, sample, callback);
    not_a_voice.check("Y3D_set_3D_EOS", previous == nullptr);
    const int index = slot_of(sample);
    if (index < 0) {
        return;
    }
    Voice& v = voice(index);
    v.callback = callback != nullptr;
    if (callback == nullptr) {
        v.watch.expect_report = false;
    } else if (sample->status.load() == STATUS_PLAYING) {
        v.watch.expect_report = true;
    }
}

void release_voice(SAMPLE3D* sample) {
    const int index = slot_of(sample);
    const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
    NotAVoice not_a_voice(sample);
    e.release(sample);
    not_a_voice.check("release");
    if (was_voice) {
        let_go(voice(index));
        settle(index);
    }
}

// ---- callbacks -------------------------------------------------------------

void run_entry(Input& in);

void HOST_CALL end_reported(uint32_t client) {
    const uint32_t index = client & 0xFF;
    if (index >= MAX_SLOTS) {
        return;
    }
    const int i = static_cast<int>(index);
    if (fake::host().lock_depth != 0) {
        fail("end of voice %d reported under ds_lock", i);
    }
    if (slot_table[index].busy.load() != (it->hold_slot == i ? 1 : 0)) {
        fail("end of voice %d reported while its busy counter is %d", i,
             slot_table[index].busy.load());
    }
    trace("end reported by voice", i, it->ends[index] + 1);
    if (++it->ends[index] > 1) {
        fail("voice %d reported the end of one play %d times", i, it->ends[index]);
    }
    // The service ended the play it reports: the tick judges whether it
    // could, even if the host now starts the voice anew.
    if (it->stream_depth > 0 && it->callback_depth == 0 && voice(i).watch.on &&
        !status_low_byte_playing(slot_table[index].status.load())) {
        it->ended_serial[index] = voice(i).watch.serial;
    }
    const uint8_t action = it->callback_action[index] % 8;
    it->callback_acted = it->callback_acted || (action >= 1 && action <= 5);
    // The host may act on the voice from inside the report, as a game that
    // restarts or drops a sound at its end does.
    ++it->callback_depth;
    SAMPLE3D* sample = slot(index);
    switch (action) {
    case 1:
        start_voice(sample, false);
        break;
    case 2:
        start_voice(sample, true);
        break;
    case 3:
        e.end(sample);
        settle(i);
        break;
    case 4:
        release_voice(sample);
        break;
    case 5:
        set_callback(client, sample, nullptr);
        break;
    default:
        break;
    }
    --it->callback_depth;
}

// ---- timers ----------------------------------------------------------------

void fire(uint32_t handle) {
    fake::fire_timer(handle);
}

// The live timers, told apart by how activation set them up.
uint32_t live_timer(bool stream) {
    const auto& timers = fake::host().timers;
    for (size_t i = timers.size(); i-- > 0;) {
        const fake::Timer& t = timers[i];
        if (!t.started || t.released) {
            continue;
        }
        if (stream ? t.frequency != 0 : t.period_us != 0) {
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

// A tick of the streaming service. It must read the cursor of every voice
// that plays and that no entry holds exactly once, and no other; the answers
// it got are then counted against each watched play.
void stream_tick() {
    const uint32_t handle = live_timer(true);
    if (handle == 0) {
        return;
    }
    const bool outer = it->stream_depth == 0;
    bool expected[MAX_SLOTS] = {};
    bool was_playing[MAX_SLOTS] = {};
    int serial[MAX_SLOTS] = {};
    Watch before[MAX_SLOTS];
    if (outer) {
        it->callback_acted = false;
        for (int i = 0; i < MAX_SLOTS; ++i) {
            const SAMPLE3D& s = slot_table[i];
            it->tick_reads[i] = 0;
            it->tick_read_failed[i] = false;
            it->tick_locks[i] = 0;
            it->tick_lock_usable[i] = false;
            it->ended_serial[i] = 0;
            was_playing[i] = status_low_byte_playing(s.status.load());
            expected[i] = was_playing[i] && s.buffer.load() != nullptr && s.busy.load() == 0;
            const Watch& w = voice(i).watch;
            if (w.on) {
                serial[i] = w.serial;
                before[i] = w;
            }
        }
    }
    const int saved = it->callback_depth;
    it->callback_depth = 0;
    ++it->stream_depth;
    fire(handle);
    --it->stream_depth;
    it->callback_depth = saved;
    if (!outer) {
        return;
    }
    // An entry called from an end report may start or halt voices the tick
    // has yet to reach.
    if (!it->callback_acted) {
        for (int i = 0; i < MAX_SLOTS; ++i) {
            if (it->tick_reads[i] != (expected[i] ? 1 : 0)) {
                fail("a tick read the cursor of voice %d %d times (status 0x%x, busy %d, %s)", i,
                     it->tick_reads[i], slot_table[i].status.load(), slot_table[i].busy.load(),
                     expected[i] ? "playing" : "not playing");
            }
        }
    }
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (serial[i] == 0) {
            continue;
        }
        Watch& current = voice(i).watch;
        const bool same = current.on && current.serial == serial[i];
        Watch* w = same ? &current : it->ended_serial[i] == serial[i] ? &before[i] : nullptr;
        if (w == nullptr) {
            continue;
        }
        account_tick(i, *w);
        if (was_playing[i] && (!same || !status_low_byte_playing(slot_table[i].status.load()))) {
            check_not_early(i, *w);
        }
    }
}

void position_tick() {
    const uint32_t handle = live_timer(false);
    if (handle != 0) {
        fire(handle);
    }
}

void on_sleep() {
    if (++it->sleeps > MAX_SLEEPS_PER_STEP) {
        fail("an entry keeps waiting: %ld sleeps in one step", it->sleeps);
    }
    if (it->stream_depth > 0 && it->callback_depth == 0) {
        fail("the streaming service waited");
    }
    if (fake::host().mutex_held) {
        fail("waited while holding the host mutex");
    }
    if (fake::host().lock_depth != 0) {
        fail("waited under ds_lock (depth %d)", fake::host().lock_depth);
    }
    if (it->tick_while_waiting) {
        // Timer callbacks run while an entry waits with the mutex given up;
        // the timer thread takes the mutex around them, as the host does.
        fake::host().mutex_held = true;
        stream_tick();
        fake::host().mutex_held = false;
    }
    if (it->other_thread_pending && it->other_thread_depth == 0) {
        // So does another host thread, holding the mutex for its entry.
        it->other_thread_pending = false;
        ++it->other_thread_depth;
        fake::host().mutex_held = true;
        run_entry(*it->input);
        if (!fake::host().mutex_held) {
            fail("the other thread's entry returned without the host mutex");
        }
        fake::host().mutex_held = false;
        --it->other_thread_depth;
        it->other_thread_ran = true;
    }
    if (it->hold_slot >= 0 && --it->hold_sleeps <= 0) {
        slot(static_cast<uint32_t>(it->hold_slot))->busy.fetch_sub(1);
        it->hold_slot = -1;
    }
}

void on_call(const fake::Call& call) {
    ++it->all_calls;
    if (++it->calls > MAX_CALLS_PER_STEP) {
        fail("a step keeps calling DirectSound: %ld calls", it->calls);
    }
    if (call.method == "CreateSoundBuffer") {
        ++it->creates[it->other_thread_depth > 0 ? 1 : 0];
    } else {
        note_call(call);
    }
    // Only the count matters here; keep the records from growing.
    if (fake::world().log.size() > 4096) {
        fake::world().log.clear();
    }
    if (fake::host().timeline.size() > 16384) {
        fake::host().timeline.clear();
    }
}

// ---- checks ----------------------------------------------------------------

bool held_by_provider(const void* com) {
    if (com == nullptr) {
        return false;
    }
    if (com == provider_state.listener_3d.load()) {
        return true;
    }
    for (const SAMPLE3D& s : slot_table) {
        if (com == s.buffer.load() || com == s.buffer_3d.load()) {
            return true;
        }
    }
    return false;
}

// Every object the provider obtained is either still held by it, with the
// one reference it was given, or released exactly once.
void check_object(const fake::FakeObject& o, const void* com) {
    if (held_by_provider(com)) {
        if (o.release_calls != 0 || o.refs != 1) {
            std::fprintf(stderr, "%s: %d releases, %d references\n", o.name.c_str(),
                         o.release_calls, o.refs);
            fail("the provider holds a DirectSound object it has released");
        }
    } else if (o.release_calls != 1 || o.refs != 0) {
        std::fprintf(stderr, "%s: %d releases, %d references left\n", o.name.c_str(),
                     o.release_calls, o.refs);
        fail("a DirectSound object the provider let go of was not released exactly once");
    }
}

void check_objects() {
    auto& world = fake::world();
    for (fake::FakeBuffer* b : world.buffers) {
        check_object(*b, b->com());
    }
    for (fake::FakeBuffer3D* b : world.buffers_3d) {
        check_object(*b, b->com());
    }
    for (fake::FakeListener* l : world.listeners) {
        check_object(*l, l->com());
    }
    if (fake::calls_after_release() != 0) {
        fail("%d calls on released DirectSound objects", fake::calls_after_release());
    }
}

void check_step() {
    const fake::Host& host = fake::host();
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const SAMPLE3D& s = slot_table[i];
        if (s.busy.load() != 0) {
            fail("busy counter of voice %d left at %d between entries", i, s.busy.load());
        }
        if (status_low_byte_playing(s.status.load()) && s.buffer.load() == nullptr) {
            fail("voice %d plays without a buffer (status 0x%x)", i, s.status.load());
        }
        check_ended(i);
    }
    if (host.lock_depth != 0) {
        fail("ds_lock left taken (depth %d)", host.lock_depth);
    }
    if (host.lock_errors != 0) {
        fail("%d ds_unlock calls without ds_lock", host.lock_errors);
    }
    if (!host.mutex_held || host.mutex_errors != 0) {
        fail("host mutex not held on return (%d mutex errors)", host.mutex_errors);
    }
    if (fake::world().lock_violations != 0) {
        fail("%d DirectSound calls without the host lock preference 18 asks for",
             fake::world().lock_violations);
    }
    check_objects();
}

void check_deactivated() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const SAMPLE3D& s = slot_table[i];
        // Another thread may allocate a voice that deactivation has freed,
        // but nothing may hold a buffer afterwards.
        if ((s.status.load() != STATUS_FREE && !it->other_thread_ran) ||
            s.buffer.load() != nullptr || s.buffer_3d.load() != nullptr) {
            fail("voice %d not free and empty after deactivation (status 0x%x)", i,
                 s.status.load());
        }
    }
    it->other_thread_ran = false;
    if (provider_state.listener_3d.load() != nullptr) {
        fail("listener still held after deactivation");
    }
    for (const auto& t : fake::host().timers) {
        if (t.started || !t.released) {
            fail("a timer still runs after deactivation");
        }
    }
    // With nothing held any more, every object has been released once.
    check_objects();
}

// ---- steps -----------------------------------------------------------------

HRESULT fault_result(Input& in) {
    static const HRESULT results[] = {DSERR_BUFFERLOST,
                                      E_FAIL_RESULT,
                                      static_cast<HRESULT>(0x80070057u), // invalid argument
                                      static_cast<HRESULT>(0x88780078u), // no driver
                                      1,                                 // a success code
                                      0x10,
                                      DS_OK};
    const uint32_t choice = in.pick(8);
    return choice < 7 ? results[choice] : static_cast<HRESULT>(in.u32());
}

// How many of the next calls a fault the fake cannot script lasts.
int calls_from(Input& in) {
    const uint32_t c = in.u8();
    return c < 32 ? std::numeric_limits<int>::max() : static_cast<int>(1 + c % 4);
}

void inject_fault(Input& in) {
    auto& world = fake::world();
    fake::FakeObject* target = nullptr;
    std::string method;
    switch (in.pick(8)) {
    case 0:
        target = world.ds;
        method = in.pick(2) == 0 ? "CreateSoundBuffer" : "SetSpeakerConfig";
        break;
    case 1:
        target = world.primary;
        method = "QueryInterface";
        break;
    case 6:
        // The listener query answers success without an interface.
        world.primary->empty_queries = calls_from(in);
        return;
    case 7: {
        // The setters of a voice's 3D interface or of the listener.
        static const char* voice_methods[] = {
            "SetPosition",          "SetVelocity",    "SetConeAngles", "SetConeOrientation",
            "SetConeOutsideVolume", "SetMaxDistance", "SetMinDistance"};
        static const char* listener_methods[] = {"SetPosition", "SetVelocity", "SetOrientation",
                                                 "CommitDeferredSettings"};
        const uint32_t which = in.u8();
        if (which % 2 == 0 && !world.listeners.empty()) {
            target = world.listeners[(which / 2) % world.listeners.size()];
            method = listener_methods[in.pick(4)];
        } else if (!world.buffers_3d.empty()) {
            target = world.buffers_3d[(which / 2) % world.buffers_3d.size()];
            method = voice_methods[in.pick(7)];
        } else {
            return;
        }
        break;
    }
    case 4:
        // Success, and no buffer.
        world.ds->empty_creations = calls_from(in);
        return;
    case 5: {
        // The next buffer's 3D query answers success without an interface,
        // or fails.
        const int calls = calls_from(in);
        if (in.pick(2) == 0) {
            world.ds->new_buffer_empty_queries = calls;
        } else {
            const HRESULT r = fault_result(in);
            for (int i = 0; i < calls && i < 8; ++i) {
                world.ds->new_buffer_script["QueryInterface"].push_back(r);
            }
        }
        return;
    }
    default: {
        if (world.buffers.empty()) {
            return;
        }
        fake::FakeBuffer* b = world.buffers[in.u8() % world.buffers.size()];
        target = b;
        static const char* methods[] = {"Lock",           "Unlock",
                                        "Play",           "Stop",
                                        "Restore",        "SetCurrentPosition",
                                        "QueryInterface", "GetCurrentPosition",
                                        "SetVolume",      "SetFrequency"};
        method = methods[in.pick(10)];
        if (method == "SetFrequency") {
            it->frequency_faulted.push_back(b);
        }
        break;
    }
    }
    const HRESULT r = fault_result(in);
    const uint32_t mode = in.pick(8);
    if (mode == 0) {
        target->sticky[method] = r; // endless
    } else if (mode == 1) {
        target->sticky.erase(method);
        target->script[method].clear();
    } else {
        uint32_t runs = mode == 2 ? 1u + in.u16() % 600u : 1u + in.pick(6);
        while (runs-- > 0) {
            target->script[method].push_back(r);
        }
    }
}

// A voice's DirectSound fails from now on, at once and for good: the refills'
// Lock, Play, the cursor reads, or all three; or it recovers from every fault.
void fail_for_good(Input& in) {
    fake::FakeBuffer* b = fake::buffer_of(slot(in.u8())->buffer.load());
    const uint32_t which = in.pick(5);
    static const HRESULT failures[] = {DSERR_BUFFERLOST, E_FAIL_RESULT,
                                       static_cast<HRESULT>(0x80070057u),
                                       static_cast<HRESULT>(0x88780078u)};
    const HRESULT r = failures[in.pick(4)];
    if (b == nullptr) {
        return;
    }
    if (which == 4) {
        b->sticky.clear();
        b->script.clear();
        b->lock_answers.clear();
        b->cursor_answers.clear();
        return;
    }
    static const char* methods[] = {"Lock", "Play", "GetCurrentPosition"};
    for (uint32_t m = 0; m < 3; ++m) {
        if (which == m || which == 3) {
            b->script[methods[m]].clear();
            b->sticky[methods[m]] = r;
        }
    }
}

// A length a broken driver might answer for a lock of count bytes.
DWORD lock_length(Input& in, DWORD count) {
    switch (in.pick(8)) {
    case 0:
        return count;
    case 1:
        return 0;
    case 2:
        return count / 2;
    case 3:
        return in.u16() % (count + 1);
    case 4:
        return count + 1 + in.u8();
    case 5:
        return 0xFFFFF000u - in.u8();
    case 6:
        return count - 1 - in.u8() % 16;
    default:
        return in.u32();
    }
}

// Where a region of length bytes lies: null, or anywhere the bytes the
// provider may write of it (never more than a whole buffer) fit in the
// buffer's memory. Where a pointer points is the driver's to make valid.
int64_t lock_place(Input& in, const fake::FakeBuffer& b, DWORD length) {
    const DWORD size = static_cast<DWORD>(b.memory.size());
    const DWORD room = size - (length < size ? length : size);
    const uint32_t c = in.u8();
    if (c < 16) {
        return fake::NO_ADDRESS;
    }
    if (c < 128) {
        const DWORD half = (c % 2) * HALF_BUFFER_BYTES; // where a refill asks
        return half <= room ? half : room;
    }
    const uint32_t at = c < 240 ? uint32_t{in.u16()} * 8u : in.u16();
    return at % (uint64_t{room} + 1);
}

// The next Lock answers of a buffer: whole regions, a half in two, short or
// long ones, lengths that add up only by wrapping, null addresses, success
// codes other than DS_OK and failures, once each or one of them many times.
void lock_answers(Input& in) {
    auto& buffers = fake::world().buffers;
    if (buffers.empty()) {
        return;
    }
    fake::FakeBuffer* b = buffers[in.u8() % buffers.size()];
    const uint32_t c = in.u8();
    const uint32_t answers = c < 248 ? 1 + c % 8 : 1;
    const uint32_t repeats = c < 248 ? 1 : 1 + in.u16() % 600;
    for (uint32_t k = 0; k < answers; ++k) {
        const DWORD count = in.pick(4) == 0 ? VOICE_BUFFER_BYTES : HALF_BUFFER_BYTES;
        const HRESULT result = in.pick(3) == 0 ? fault_result(in) : DS_OK;
        DWORD first = count;
        DWORD second = 0;
        switch (in.pick(8)) {
        case 0:
            break; // as asked
        case 1:
            first = in.u16() % (count + 1); // split
            second = count - first;
            break;
        case 2:
            first = count / 2; // the half in two regions
            second = count - first;
            break;
        case 3:
            first = lock_length(in, count); // adds up by wrapping, or not at all
            second = count - first;
            break;
        case 4:
            first = lock_length(in, count);
            break;
        case 5:
            first = count / 2;
            second = lock_length(in, count);
            break;
        default:
            first = lock_length(in, count);
            second = lock_length(in, count);
            break;
        }
        const fake::LockAnswer answer{result, lock_place(in, *b, first), first,
                                      lock_place(in, *b, second), second};
        for (uint32_t r = 0; r < repeats; ++r) {
            b->lock_answers.push_back(answer);
        }
    }
}

// The next cursor reads of a buffer: a cursor moving on by a step, or any
// 32-bit cursor, with any result.
void cursor_answers(Input& in) {
    auto& buffers = fake::world().buffers;
    if (buffers.empty()) {
        return;
    }
    fake::FakeBuffer* b = buffers[in.u8() % buffers.size()];
    const uint32_t answers = 1 + in.pick(32);
    const DWORD step = int_from(in) % VOICE_BUFFER_BYTES;
    DWORD at = b->play_cursor % VOICE_BUFFER_BYTES;
    for (uint32_t k = 0; k < answers; ++k) {
        const HRESULT result = in.pick(6) == 0 ? fault_result(in) : DS_OK;
        DWORD cursor;
        switch (in.pick(8)) {
        case 0:
            cursor = in.u32();
            break;
        case 1:
            cursor = VOICE_BUFFER_BYTES + in.u8() * 1000u;
            break;
        case 2:
            cursor = HALF_BUFFER_BYTES + in.pick(2); // at the boundary and past it
            break;
        default:
            at = (at + step) % VOICE_BUFFER_BYTES;
            cursor = at;
            break;
        }
        b->cursor_answers.push_back({result, cursor});
    }
}

void move_cursor(Input& in) {
    auto& buffers = fake::world().buffers;
    if (buffers.empty()) {
        return;
    }
    fake::FakeBuffer* b = buffers[in.u8() % buffers.size()];
    const uint32_t v = int_from(in, b->play_cursor);
    b->play_cursor = in.u8() < 240 ? v % VOICE_BUFFER_BYTES : v;
}

void jump_clock(Input& in) {
    uint32_t& clock = fake::host().now_ms;
    const uint32_t before = clock;
    switch (in.pick(5)) {
    case 0:
        clock += in.u16();
        break;
    case 1:
        clock = 0xFFFFFFFFu - in.u16(); // just before the wrap
        break;
    case 2:
        clock += in.u32();
        break;
    case 3:
        clock -= in.u8(); // a clock that goes back a little
        break;
    default:
        clock = in.u32();
        break;
    }
    // Jumps add up: a time a watch compares with that now lies far off may
    // read as either way, though no one jump was big.
    const auto far = [](uint32_t from, uint32_t to) {
        const uint32_t d = to - from;
        return (d < 0x80000000u ? d : 0u - d) >= BIG_JUMP_MS;
    };
    const bool big = far(before, clock);
    for (Voice& v : it->voices) {
        const Watch& w = v.watch;
        if (big || (w.maybe_stuck && far(w.maybe_since, clock)) ||
            (w.sure_stuck && far(w.sure_since, clock)) ||
            (w.estimate_known && far(w.estimate, clock)) || (w.timed && far(w.finish, clock))) {
            v.watch.clock_jumped = true;
            v.watch.timed = false;
            v.watch.estimate_known = false;
            v.watch.sure_stuck = false;
        }
    }
}

// Lets the buffers play: the clock advances by a tick, each playing buffer's
// cursor moves on, and the services run as their timers would.
void play(Input& in) {
    const uint32_t ticks = 1 + in.pick(48);
    const uint32_t step = 1 + int_from(in) % VOICE_BUFFER_BYTES;
    for (uint32_t t = 0; t < ticks; ++t) {
        fake::host().now_ms += TICK_MS;
        for (Voice& v : it->voices) {
            if (v.watch.on && disturbed(*v.watch.buffer)) {
                v.watch.timed = false;
            }
        }
        for (fake::FakeBuffer* b : fake::world().buffers) {
            if (b->playing && !b->memory.empty()) {
                b->play_cursor = static_cast<DWORD>((b->play_cursor + step) % b->memory.size());
            }
        }
        stream_tick();
        if (t % 2 == 1) {
            position_tick();
        }
        for (int i = 0; i < MAX_SLOTS; ++i) {
            if (voice(i).watch.on) {
                check_watch(i);
            }
        }
        it->calls = 0; // each tick is its own step for the call bound
        check_step();
    }
}

// The fields a binding sets; one it refuses before changing the voice leaves
// them all as they were.
struct Binding {
    const uint8_t* data;
    uint32_t length;
    uint32_t rate;
    int32_t bytes_per_sample;
    IDirectSoundBuffer* buffer;
    IDirectSound3DBuffer* buffer_3d;
    EOS_CALLBACK callback;
    bool operator==(const Binding&) const = default;
};

Binding binding_of(const SAMPLE3D& s) {
    return {s.data.load(),   s.length.load(),    s.playback_rate.load(), s.bytes_per_sample.load(),
            s.buffer.load(), s.buffer_3d.load(), s.eos_callback.load()};
}

void bind_data(Input& in, SAMPLE3D* sample) {
    SAMPLE_INFO info{};
    static const int32_t formats[] = {SAMPLE_FORMAT_PCM, 0, 2, -1};
    static const int32_t channels[] = {1, 0, 2, -1};
    static const int32_t bits[] = {16,
                                   8,
                                   0,
                                   1,
                                   7,
                                   9,
                                   15,
                                   24,
                                   32,
                                   -8,
                                   -16,
                                   std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()};
    uint32_t c = in.u8();
    const bool no_info = c >= 248 && c < 252;
    info.format = c < 224   ? formats[0]
                  : c < 248 ? formats[c % 4]
                  : no_info ? formats[0]
                            : static_cast<int32_t>(in.u32());
    c = in.u8();
    info.channels = c < 224   ? channels[0]
                    : c < 252 ? channels[c % 4]
                              : static_cast<int32_t>(in.u32());
    c = in.u8();
    info.bits = c < 160 ? bits[c % 2] : c < 248 ? bits[c % 13] : static_cast<int32_t>(in.u32());
    info.rate = rate_from(in);
    uint32_t length;
    c = in.u8();
    if (c < 64) {
        length = c; // tiny, odd and zero lengths
    } else if (c < 128) {
        length = HALF_BUFFER_BYTES + (c - 96u); // around a half
    } else if (c < 192) {
        length = VOICE_BUFFER_BYTES + (c - 160u); // around the whole buffer
    } else {
        length = in.u32() % (1u << 17);
    }
    if (it->data_bytes + length > MAX_DATA_BYTES) {
        length = 0;
    }
    uint8_t* block = nullptr;
    if (in.u8() >= 8) { // else a length without data
        // Exactly the length: a read past its end is an ASan report.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
        for (uint32_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7u);
        }
        block = bytes.get();
        it->blocks.push_back(Block{std::move(bytes), length});
        it->data_bytes += length;
    }
    info.data = block;
    info.length = length;

    const int index = slot_of(sample);
    const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
    const Binding before = index >= 0 ? binding_of(*sample) : Binding{};
    const bool was_active = provider_state.activated != 0;
    const int thread = it->other_thread_depth > 0 ? 1 : 0;
    const long creates_before = it->creates[thread];
    NotAVoice not_a_voice(sample);
    const int32_t bound = e.set_data(sample, no_info ? nullptr : &info);
    not_a_voice.check("Y3D_set_3D_sample_data", bound == 0);
    const bool created = it->creates[thread] != creates_before;
    trace("bind answered", index, bound);

    if (bound == 0) {
        poison(block, length); // the host frees what was not taken
    }
    if (index < 0) {
        return;
    }
    if (!was_voice) {
        if (bound != 0) {
            fail("data bound to free voice %d", index);
        }
        return;
    }
    const bool rate_refused = info.rate < LOWEST_RATE || info.rate > HIGHEST_RATE;
    if (no_info || rate_refused || info.format != SAMPLE_FORMAT_PCM || info.channels != 1 ||
        !was_active) {
        const char* why = no_info ? "no sample info" : rate_refused ? "its rate" : "its format";
        if (bound != 0 || created) {
            fail("a binding to voice %d refused for %s answered %d, DirectSound asked: %d", index,
                 why, bound, created ? 1 : 0);
        }
        if (!(binding_of(*sample) == before)) {
            fail("a binding to voice %d refused for %s changed the voice", index, why);
        }
        return;
    }
    Voice& v = voice(index);
    const SAMPLE3D& s = *sample;
    if (bound != 0) {
        if (s.buffer.load() == nullptr || s.buffer_3d.load() == nullptr || s.data.load() != block ||
            s.length.load() != length || s.status.load() != STATUS_DONE) {
            fail("voice %d bound without a buffer and its 3D interface, or not as given", index);
        }
        if (v.block != block) {
            let_go(v);
        }
        v.block = block;
        v.block_length = length;
        v.length = length;
        v.bytes_per_sample = info.bits / 8;
        v.data_rate = info.rate;
        v.rate = info.rate;
        v.loops = 1;
    } else if (created) {
        // DirectSound failed the binding: nothing of it, or of the data
        // before, stays with the voice.
        if (s.status.load() != STATUS_DONE || s.data.load() != nullptr || s.length.load() != 0 ||
            s.buffer.load() != nullptr || s.buffer_3d.load() != nullptr) {
            fail("a binding DirectSound failed left voice %d status 0x%x, %s data, length %u, "
                 "%s buffer, %s 3D interface",
                 index, s.status.load(), s.data.load() ? "its" : "no", s.length.load(),
                 s.buffer.load() ? "a" : "no", s.buffer_3d.load() ? "a" : "no");
        }
        let_go(v);
    }
    v.callback = v.callback && s.eos_callback.load() != nullptr;
    settle(index);
}

void run_entry(Input& in) {
    float f[6];
    int32_t volume_out = 0;
    const Entry which = pick_operation(in, entry_codes());
    trace("entry", static_cast<long>(which));
    switch (which) {
    case Entry::QUERY_ATTRIBUTE:
        e.query_attribute(static_cast<int32_t>(int_from(in) - in.pick(2) * 100u));
        break;
    case Entry::STARTUP:
        e.startup();
        break;
    case Entry::ERROR:
        e.error();
        break;
    case Entry::SHUTDOWN:
        e.shutdown();
        break;
    case Entry::SET_PROVIDER_PREFERENCE:
        e.set_provider_preference(static_cast<int32_t>(int_from(in)),
                                  static_cast<int32_t>(int_from(in)));
        break;
    case Entry::ACTIVATE: {
        const uint32_t value = in.pick(4) == 0 ? int_from(in) : in.pick(2);
        if (it->other_thread_depth > 0) {
            // Only while the first thread deactivates: an activation waits
            // for no voice, so elsewhere it would halt the awaited one too.
            if (it->deactivating) {
                const int32_t result = e.activate(static_cast<int32_t>(value));
                if (result != (value != 0 ? 2 : 8)) {
                    fail("Y3D_activate(%u) during a deactivation answered %d", value, result);
                }
            }
            break;
        }
        const bool was_active = provider_state.activated != 0;
        it->deactivating = value == 0 && was_active;
        const int32_t result = e.activate(static_cast<int32_t>(value));
        it->deactivating = false;
        trace("activate answered", static_cast<long>(value), result);
        if (value != 0 && result == 0) {
            forget_voices();
        }
        if (value == 0 && was_active) {
            if (result != 0) {
                fail("deactivation of an active provider answered %d", result);
            }
            check_deactivated();
            forget_voices();
        }
        break;
    }
    case Entry::ALLOCATE: {
        SAMPLE3D* sample = e.allocate();
        const int index = slot_of(sample);
        if (sample != nullptr && index < 0) {
            fail("a voice handle outside the slot table");
        }
        if (index >= 0) {
            let_go(voice(index));
            voice(index) = Voice{};
        }
        break;
    }
    case Entry::RELEASE:
        release_voice(sample_from(in));
        break;
    case Entry::START:
        start_voice(sample_from(in), false);
        break;
    case Entry::STOP:
    case Entry::END: {
        SAMPLE3D* sample = sample_from(in);
        NotAVoice not_a_voice(sample);
        if (which == Entry::STOP) {
            e.stop(sample);
        } else {
            e.end(sample);
        }
        not_a_voice.check(which == Entry::STOP ? "stop" : "end");
        settle(slot_of(sample));
        break;
    }
    case Entry::RESUME:
        start_voice(sample_from(in), true);
        break;
    case Entry::BIND:
        bind_data(in, sample_from(in));
        break;
    case Entry::VOLUME: {
        SAMPLE3D* sample = sample_from(in);
        NotAVoice not_a_voice(sample);
        e.set_volume(sample, static_cast<int32_t>(int_from(in)));
        not_a_voice.check("volume");
        break;
    }
    case Entry::RATE: {
        SAMPLE3D* sample = sample_from(in);
        const int index = slot_of(sample);
        const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
        const uint32_t rate = rate_from(in);
        NotAVoice not_a_voice(sample);
        e.set_playback_rate(sample, static_cast<int32_t>(rate));
        not_a_voice.check("rate");
        if (was_voice) {
            retime_watch(index, rate);
            voice(index).rate = rate;
        }
        break;
    }
    case Entry::OFFSET:
    case Entry::LOOPS:
    case Entry::LOOP_BLOCK: {
        SAMPLE3D* sample = sample_from(in);
        const int index = slot_of(sample);
        const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
        const uint32_t near = index >= 0 ? sample->length.load() : 0;
        NotAVoice not_a_voice(sample);
        if (which == Entry::OFFSET) {
            e.set_offset(sample, int_from(in, near));
        } else if (which == Entry::LOOPS) {
            const int32_t loops = static_cast<int32_t>(int_from(in));
            e.set_loop_count(sample, loops);
            if (was_voice) {
                voice(index).loops = loops;
            }
        } else {
            const uint32_t start = int_from(in, near);
            e.set_loop_block(sample, static_cast<int32_t>(start), int_from(in, near));
        }
        not_a_voice.check("an offset or loop setter");
        if (was_voice) {
            replan(index);
        }
        break;
    }
    case Entry::STATUS: {
        SAMPLE3D* sample = sample_from(in);
        NotAVoice not_a_voice(sample);
        const uint32_t status = e.status(sample);
        not_a_voice.check("status", status == STATUS_FREE);
        if (slot_of(sample) >= 0) {
            check_heard_out(slot_of(sample), status);
        }
        break;
    }
    case Entry::GETTERS: {
        SAMPLE3D* s[5];
        for (SAMPLE3D*& sample : s) {
            sample = sample_from(in);
        }
        const NotAVoice not_a_voice[5] = {NotAVoice(s[0]), NotAVoice(s[1]), NotAVoice(s[2]),
                                          NotAVoice(s[3]), NotAVoice(s[4])};
        not_a_voice[0].check("volume getter", e.volume(s[0]) == 0);
        not_a_voice[1].check("rate getter", e.playback_rate(s[1]) == 0);
        not_a_voice[2].check("offset getter", e.offset(s[2]) == 0);
        not_a_voice[3].check("length getter", e.length(s[3]) == 0);
        not_a_voice[4].check("loop count getter", e.loop_count(s[4]) == 0);
        break;
    }
    case Entry::SET_DISTANCES: {
        SAMPLE3D* sample = sample_from(in);
        const float max = float_from(in), min = float_from(in);
        NotAVoice not_a_voice(sample);
        e.set_distances(sample, max, min);
        not_a_voice.check("distances");
        break;
    }
    case Entry::DISTANCES: {
        SAMPLE3D* sample = sample_from(in);
        float* max = out_float(in, &f[0]);
        float* min = out_float(in, &f[1]);
        NotAVoice not_a_voice(sample);
        e.distances(sample, max, min);
        not_a_voice.check("distances getter");
        break;
    }
    case Entry::ACTIVE_COUNT:
        e.active_sample_count();
        break;
    case Entry::OPEN_CLOSE: {
        OBJECT3D* a = object_from(in);
        OBJECT3D* b = object_from(in);
        const NotAVoice not_a[2] = {NotAVoice(a), NotAVoice(b)};
        e.close_listener(a);
        not_a[0].check("close_listener", true, false);
        e.close_object(b);
        not_a[1].check("close_object", true, false);
        e.open_object();
        break;
    }
    case Entry::SET_POSITION:
    case Entry::SET_VELOCITY:
    case Entry::SET_VELOCITY_VECTOR:
    case Entry::SET_ORIENTATION:
    case Entry::POSITION:
    case Entry::VELOCITY:
    case Entry::ORIENTATION:
    case Entry::UPDATE_POSITION:
    case Entry::AUTO_UPDATE: {
        // On a record that is no voice, only the listener may change.
        OBJECT3D* o = object_from(in);
        float v[6];
        float* p[6];
        const NotAVoice not_a_voice(o);
        switch (which) {
        case Entry::SET_POSITION:
            v[0] = float_from(in), v[1] = float_from(in), v[2] = float_from(in);
            e.set_position(o, v[0], v[1], v[2]);
            break;
        case Entry::SET_VELOCITY:
            v[0] = float_from(in), v[1] = float_from(in), v[2] = float_from(in);
            v[3] = float_from(in);
            e.set_velocity(o, v[0], v[1], v[2], v[3]);
            break;
        case Entry::SET_VELOCITY_VECTOR:
            v[0] = float_from(in), v[1] = float_from(in), v[2] = float_from(in);
            e.set_velocity_vector(o, v[0], v[1], v[2]);
            break;
        case Entry::SET_ORIENTATION:
            for (float& x : v) {
                x = float_from(in);
            }
            e.set_orientation(o, v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case Entry::POSITION:
        case Entry::VELOCITY:
            for (int i = 0; i < 3; ++i) {
                p[i] = out_float(in, &f[i]);
            }
            if (which == Entry::POSITION) {
                e.position(o, p[0], p[1], p[2]);
            } else {
                e.velocity(o, p[0], p[1], p[2]);
            }
            break;
        case Entry::ORIENTATION:
            for (int i = 0; i < 6; ++i) {
                p[i] = out_float(in, &f[i]);
            }
            e.orientation(o, p[0], p[1], p[2], p[3], p[4], p[5]);
            break;
        case Entry::UPDATE_POSITION:
            e.update_position(o, float_from(in));
            break;
        default:
            e.auto_update_position(o, static_cast<int32_t>(int_from(in)));
            break;
        }
        not_a_voice.check("a 3D vector entry", true, false);
        break;
    }
    case Entry::EOS: {
        const uint32_t client = in.u32();
        SAMPLE3D* sample = sample_from(in);
        const int index = slot_of(sample);
        // The client value names the voice, so that a report can be counted.
        const uint32_t mine = index >= 0 ? static_cast<uint32_t>(index) : 0xFFu;
        if (index >= 0) {
            it->callback_action[index] = in.u8() < 200 ? 0 : in.u8();
        }
        set_callback((client & ~0xFFu) | mine, sample, in.u8() < 224 ? end_reported : nullptr);
        break;
    }
    case Entry::SAMPLE_ATTRIBUTE: {
        SAMPLE3D* a = sample_from(in);
        const int32_t token = static_cast<int32_t>(int_from(in));
        SAMPLE3D* b = sample_from(in);
        const int32_t preference = static_cast<int32_t>(int_from(in));
        const int32_t value = static_cast<int32_t>(int_from(in));
        const NotAVoice not_a[2] = {NotAVoice(a), NotAVoice(b)};
        e.sample_query_attribute(a, token);
        not_a[0].check("sample attribute");
        e.set_sample_preference(b, preference, value);
        not_a[1].check("sample preference");
        break;
    }
    case Entry::SPEAKER:
        e.set_speaker_type(static_cast<int32_t>(int_from(in)));
        e.speaker_type();
        break;
    case Entry::OBSTRUCTION:
    case Entry::OCCLUSION: {
        SAMPLE3D* sample = sample_from(in);
        const float factor = float_from(in);
        NotAVoice not_a_voice(sample);
        if (which == Entry::OBSTRUCTION) {
            e.set_obstruction(sample, factor);
        } else {
            e.set_occlusion(sample, factor);
        }
        not_a_voice.check("obstruction or occlusion");
        break;
    }
    case Entry::FACTORS: {
        SAMPLE3D* a = sample_from(in);
        SAMPLE3D* b = sample_from(in);
        const NotAVoice not_a[2] = {NotAVoice(a), NotAVoice(b)};
        not_a[0].check("obstruction getter", e.obstruction(a) == 0.0f);
        not_a[1].check("occlusion getter", e.occlusion(b) == 0.0f);
        break;
    }
    case Entry::CONE: {
        SAMPLE3D* sample = sample_from(in);
        const float inner = float_from(in), outer = float_from(in);
        const int32_t volume = static_cast<int32_t>(int_from(in));
        NotAVoice not_a_voice(sample);
        e.set_cone(sample, inner, outer, volume);
        not_a_voice.check("cone");
        break;
    }
    case Entry::CONE_GET: {
        SAMPLE3D* sample = sample_from(in);
        float* inner = out_float(in, &f[0]);
        float* outer = out_float(in, &f[1]);
        int32_t* volume = in.u8() < 32 ? nullptr : &volume_out;
        NotAVoice not_a_voice(sample);
        e.cone(sample, inner, outer, volume);
        not_a_voice.check("cone getter");
        break;
    }
    case Entry::ROAD: {
        // The usual road of one voice, so that inputs reach playback often.
        SAMPLE3D* sample = e.allocate();
        if (sample == nullptr ||
            (it->other_thread_depth > 0 && slot_of(sample) == it->avoid_slot)) {
            sample = sample_from(in);
        } else {
            let_go(voice(slot_of(sample)));
            voice(slot_of(sample)) = Voice{};
        }
        bind_data(in, sample);
        const int index = slot_of(sample);
        if (index >= 0) {
            it->callback_action[index] = 0;
            set_callback(static_cast<uint32_t>(index), sample, end_reported);
        }
        start_voice(sample, false);
        break;
    }
    }
}

void run_step(Input& in) {
    it->calls = 0;
    it->sleeps = 0;
    fake::world().log.clear();
    fake::host().timeline.clear();
    fake::host().log.clear();
    const Step which = pick_operation(in, step_codes());
    trace("step", static_cast<long>(which));
    switch (which) {
    case Step::STREAM_TICK:
        stream_tick();
        break;
    case Step::POSITION_TICK:
        position_tick();
        break;
    case Step::MOVE_CURSOR:
        move_cursor(in);
        break;
    case Step::JUMP_CLOCK:
        jump_clock(in);
        break;
    case Step::FAULT:
        inject_fault(in);
        break;
    case Step::PREFERENCE: {
        static const uint32_t prefs[] = {PREF_DEFAULT_VOLUME, PREF_LOCK_DIRECTSOUND,
                                         PREF_DIRECTSOUND_READY, PREF_USE_WAVEOUT};
        fake::host().preferences[prefs[in.pick(4)]] = static_cast<int32_t>(int_from(in));
        break;
    }
    case Step::HOST_OUTPUT: {
        // The host with or without DirectSound output to lend.
        auto& host = fake::host();
        const uint32_t c = in.pick(4);
        host.direct_sound = c == 1 ? nullptr : fake::world().ds->com();
        host.primary_buffer = c == 2 ? nullptr : fake::world().primary->com();
        break;
    }
    case Step::HOLD: {
        // An entry while another thread holds the voice: it must wait with
        // the mutex given up, and get the voice once the holder lets go.
        SAMPLE3D* held = slot(in.u8());
        held->busy.fetch_add(1);
        it->hold_slot = slot_of(held);
        it->hold_sleeps = 1 + static_cast<int>(in.pick(6));
        it->tick_while_waiting = in.pick(2) == 0;
        // The service finds the voice held and leaves it alone, every field.
        SAMPLE3D before;
        std::memcpy(&before, held, sizeof before);
        stream_tick();
        if (std::memcmp(&before, held, sizeof before) != 0) {
            fail("the streaming service changed voice %d while an entry held it", it->hold_slot);
        }
        it->other_thread_pending = in.pick(2) == 0;
        it->avoid_slot = it->hold_slot;
        run_entry(in);
        it->other_thread_pending = false;
        it->avoid_slot = -1;
        // An activation clears the record but leaves the counter to the
        // entry that holds it, which gives it back.
        if (it->hold_slot >= 0) {
            held->busy.fetch_sub(1);
        }
        it->hold_slot = -1;
        it->tick_while_waiting = false;
        break;
    }
    case Step::PLAY:
        play(in);
        break;
    case Step::CALL:
        run_entry(in);
        break;
    case Step::FAIL_FOR_GOOD:
        fail_for_good(in);
        break;
    case Step::LOCK_ANSWERS:
        lock_answers(in);
        break;
    case Step::CURSOR_ANSWERS:
        cursor_answers(in);
        break;
    }
    check_step();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Iteration iteration;
    it = &iteration;

    fake::reset_host();
    fake::reset_world();
    reset_provider();
    fake::host().on_sleep = on_sleep;
    fake::host().keep_timeline = false; // nothing here reads it
    fake::world().on_call = on_call;
    iteration.stray.status = STATUS_DONE;

    Input in{data, size};
    it->input = &in;
    fake::host().preferences[PREF_LOCK_DIRECTSOUND] = in.u8() < 240 ? 1 : 0;
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    resolve_entries();

    for (int step = 0; step < MAX_STEPS && !in.empty(); ++step) {
        run_step(in);
    }

    // However the input ended, a deactivation must give everything back
    // before the data goes away.
    it->calls = 0;
    it->sleeps = 0;
    fake::host().preferences[PREF_LOCK_DIRECTSOUND] = 1;
    if (provider_state.activated != 0) {
        if (e.activate(0) != 0) {
            fail("final deactivation failed");
        }
        forget_voices();
        check_step();
        check_deactivated();
    }
    fake::host().on_sleep = nullptr;
    fake::world().on_call = nullptr;
    unguard_buffers();
    for (const Block& block : iteration.blocks) {
        ASAN_UNPOISON_MEMORY_REGION(block.bytes.get(), block.length);
    }
    it = nullptr;
    return 0;
}
