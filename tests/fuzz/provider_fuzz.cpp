// Drives every registered entry of both tables, the two timer services, the
// fake DirectSound's cursors and faults, the clock and the host's preferences
// in any order with any arguments, and checks after every step what must hold
// whatever the host does: nothing read or written outside the data or a
// buffer (ASan), every call returns, no busy counter or lock left taken, each
// play reports its end at most once, and a deactivation leaves every
// DirectSound object the provider obtained released exactly once.
//
// The input is read front to back as a list of steps; bytes past its end
// read as 0, so every input is a valid program.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/directsound.h"
#include "host/host_library.h"
#include "provider/activation.h"
#include "provider/attributes.h"
#include "provider/entry.h"
#include "provider/speaker.h"
#include "provider/startup.h"
#include "provider/state.h"
#include "provider/tables.h"
#include "space/auto_update.h"
#include "space/cone.h"
#include "space/distances.h"
#include "space/listener.h"
#include "space/vectors.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"
#include "voices/playback.h"
#include "voices/sample_data.h"
#include "voices/slots.h"
#include "voices/stream.h"
#include "voices/volume.h"

namespace {

// ---- failing ---------------------------------------------------------------

// PROVIDER_FUZZ_TRACE=1 prints every step, to follow an input that fails.
const bool tracing = std::getenv("PROVIDER_FUZZ_TRACE") != nullptr;

void trace(const char* what, long a = 0, long b = 0) {
    if (tracing) {
        std::fprintf(stderr, "  %s %ld %ld\n", what, a, b);
    }
}

[[noreturn]] void fail(const char* what, long a = 0, long b = 0) {
    std::fprintf(stderr, "provider_fuzz: invariant broken: ");
    std::fprintf(stderr, what, a, b);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Far above what any bounded step needs (64 voices, each a few bounded
// lost-buffer repeats), far below what an endless repeat reaches.
constexpr long MAX_CALLS_PER_STEP = 2000000;
constexpr long MAX_SLEEPS_PER_STEP = 100000;
constexpr int MAX_STEPS = 3000;
constexpr size_t MAX_DATA_BYTES = 4u << 20;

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

// ---- the entries, as the broker received them --------------------------

#define AUDIO_ENTRIES(X)                                                                           \
    X(PROVIDER_query_attribute)                                                                    \
    X(Y3D_startup)                                                                                 \
    X(Y3D_error)                                                                                   \
    X(Y3D_shutdown)                                                                                \
    X(Y3D_set_provider_preference)                                                                 \
    X(Y3D_activate)                                                                                \
    X(Y3D_allocate_3D_sample_handle)                                                               \
    X(Y3D_release_3D_sample_handle)                                                                \
    X(Y3D_start_3D_sample)                                                                         \
    X(Y3D_stop_3D_sample)                                                                          \
    X(Y3D_resume_3D_sample)                                                                        \
    X(Y3D_end_3D_sample)                                                                           \
    X(Y3D_set_3D_sample_data)                                                                      \
    X(Y3D_set_3D_sample_volume)                                                                    \
    X(Y3D_set_3D_sample_playback_rate)                                                             \
    X(Y3D_set_3D_sample_offset)                                                                    \
    X(Y3D_set_3D_sample_loop_count)                                                                \
    X(Y3D_set_3D_sample_loop_block)                                                                \
    X(Y3D_3D_sample_status)                                                                        \
    X(Y3D_3D_sample_volume)                                                                        \
    X(Y3D_3D_sample_playback_rate)                                                                 \
    X(Y3D_3D_sample_offset)                                                                        \
    X(Y3D_3D_sample_length)                                                                        \
    X(Y3D_3D_sample_loop_count)                                                                    \
    X(Y3D_set_3D_sample_distances)                                                                 \
    X(Y3D_3D_sample_distances)                                                                     \
    X(Y3D_active_3D_sample_count)                                                                  \
    X(Y3D_3D_open_listener)                                                                        \
    X(Y3D_3D_close_listener)                                                                       \
    X(Y3D_3D_open_object)                                                                          \
    X(Y3D_set_3D_position)                                                                         \
    X(Y3D_set_3D_velocity)                                                                         \
    X(Y3D_set_3D_velocity_vector)                                                                  \
    X(Y3D_set_3D_orientation)                                                                      \
    X(Y3D_3D_position)                                                                             \
    X(Y3D_3D_velocity)                                                                             \
    X(Y3D_3D_orientation)                                                                          \
    X(Y3D_3D_update_position)                                                                      \
    X(Y3D_3D_auto_update_position)

#define SAMPLE_ENTRIES(X)                                                                          \
    X(Y3D_set_3D_EOS)                                                                              \
    X(Y3D_3D_sample_query_attribute)                                                               \
    X(Y3D_3D_set_sample_preference)                                                                \
    X(Y3D_set_3D_speaker_type)                                                                     \
    X(Y3D_3D_speaker_type)                                                                         \
    X(Y3D_set_3D_sample_obstruction)                                                               \
    X(Y3D_3D_sample_obstruction)                                                                   \
    X(Y3D_set_3D_sample_occlusion)                                                                 \
    X(Y3D_3D_sample_occlusion)                                                                     \
    X(Y3D_set_3D_sample_cone)                                                                      \
    X(Y3D_3D_sample_cone)

struct Entries {
#define FIELD(name) decltype(&::name) name;
    AUDIO_ENTRIES(FIELD)
    SAMPLE_ENTRIES(FIELD)
#undef FIELD
    // Registered under its own name, the same routine as close_listener.
    decltype(&::Y3D_3D_close_listener) Y3D_3D_close_object;
} e;

template <typename Fn> void resolve_one(Fn& slot, const char* table, const char* name) {
    slot = fake::entry<Fn>(table, name);
    if (slot == nullptr) {
        std::fprintf(stderr, "provider_fuzz: %s has no row \"%s\"\n", table, name);
        std::abort();
    }
}

void resolve_entries() {
#define AUDIO(name) resolve_one(e.name, AUDIO_SERVICES_NAME, #name);
#define SAMPLE(name) resolve_one(e.name, SAMPLE_SERVICES_NAME, #name);
    AUDIO_ENTRIES(AUDIO)
    SAMPLE_ENTRIES(SAMPLE)
    AUDIO(Y3D_3D_close_object)
#undef AUDIO
#undef SAMPLE
    // Every function row must be one the harness drives.
    const char* tables[] = {AUDIO_SERVICES_NAME, SAMPLE_SERVICES_NAME};
    for (const char* table : tables) {
        const auto& rows = fake::host().interfaces[table];
        const auto& names = fake::host().entry_names[table];
        const int32_t expected = table == tables[0] ? AUDIO_SERVICES_ROWS : SAMPLE_SERVICES_ROWS;
        if (static_cast<int32_t>(rows.size()) != expected) {
            fail("a table has %ld rows, not %ld", static_cast<long>(rows.size()), expected);
        }
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].kind != ENTRY_FUNCTION) {
                continue;
            }
            bool known = false;
#define KNOWN(name) known = known || names[i] == #name;
            AUDIO_ENTRIES(KNOWN)
            SAMPLE_ENTRIES(KNOWN)
            KNOWN(Y3D_3D_close_object)
#undef KNOWN
            if (!known) {
                std::fprintf(stderr, "provider_fuzz: row \"%s\" is not driven\n", names[i].c_str());
                std::abort();
            }
        }
    }
}

// ---- per-iteration state -----------------------------------------------

struct Iteration {
    std::vector<std::unique_ptr<uint8_t[]>> blocks; // data the voices may stream from
    size_t data_bytes = 0;
    int ends[MAX_SLOTS] = {}; // end reports since the voice last started playing
    int hold_slot = -1;       // voice whose busy counter the harness holds
    int hold_sleeps = 0;      // sleeps until the harness lets it go
    bool tick_while_waiting = false;
    // A second host thread: its next entry runs while an entry waits with the
    // host mutex given up. It leaves alone the voice the waiting entry is at.
    Input* input = nullptr;
    bool other_thread_pending = false;
    int other_thread_depth = 0;
    int avoid_slot = -1;
    bool other_thread_ran = false; // since the last deactivation check
    bool slots_cleared = false;    // an activation has cleared the slot table
    int stream_depth = 0;          // inside stream_service, outside any end callback
    int callback_depth = 0;
    uint8_t callback_action[MAX_SLOTS] = {}; // what the host does inside a voice's end report
    long calls = 0;
    long sleeps = 0;
    OBJECT3D odd_object{7};         // a 3D handle of a kind the provider does not know
    OBJECT3D temporary_listener{1}; // any record of the listener's kind is the listener
}* it = nullptr;

SAMPLE3D* slot(uint32_t index) {
    return &slot_table[index % MAX_SLOTS];
}

int slot_index(const SAMPLE3D* sample) {
    if (sample < slot_table || sample >= slot_table + MAX_SLOTS) {
        return -1;
    }
    return static_cast<int>(sample - slot_table);
}

// A handle for the voice entries: any of the 64 slots, free or not, or null.
SAMPLE3D* sample_from(Input& in) {
    const uint32_t choice = in.u8();
    if (choice < 240) {
        SAMPLE3D* sample = slot(choice);
        if (it->other_thread_depth > 0 && slot_index(sample) == it->avoid_slot) {
            return nullptr; // one thread cannot play both sides of a wait for one voice
        }
        return sample;
    }
    return nullptr;
}

// A handle for the 3D object entries: a voice, null, the listener, another
// record of the listener's kind, or one of a kind nobody knows.
OBJECT3D* object_from(Input& in) {
    const uint32_t choice = in.u8();
    if (choice < 192) {
        return as_object(slot(choice));
    }
    switch (choice % 4) {
    case 0:
        return nullptr;
    case 1:
        return e.Y3D_3D_open_listener();
    case 2:
        return &it->temporary_listener;
    default:
        it->odd_object.kind = static_cast<int32_t>(in.u32() | 2u); // never 0 or 1
        return &it->odd_object;
    }
}

float* out_float(Input& in, float* place) {
    return in.u8() < 32 ? nullptr : place;
}

// ---- callbacks -------------------------------------------------------------

void run_entry(Input& in);

void HOST_CALL end_reported(uint32_t client) {
    const uint32_t index = client & 0xFF;
    if (index >= MAX_SLOTS) {
        return;
    }
    if (fake::host().lock_depth != 0) {
        fail("end of voice %ld reported under ds_lock", index);
    }
    if (slot_table[index].busy != (it->hold_slot == static_cast<int>(index) ? 1 : 0)) {
        fail("end of voice %ld reported while its busy counter is %ld", index,
             slot_table[index].busy);
    }
    trace("end reported by voice", index, it->ends[index] + 1);
    if (++it->ends[index] > 1) {
        fail("voice %ld reported the end of one play %ld times", index, it->ends[index]);
    }
    // The host may act on the voice from inside the report, as a game that
    // restarts or drops a sound at its end does.
    ++it->callback_depth;
    SAMPLE3D* sample = slot(index);
    switch (it->callback_action[index] % 8) {
    case 1:
        e.Y3D_start_3D_sample(sample);
        if (sample->status == STATUS_PLAYING) {
            it->ends[index] = 0;
        }
        break;
    case 2:
        e.Y3D_resume_3D_sample(sample);
        if (sample->status == STATUS_PLAYING) {
            it->ends[index] = 0;
        }
        break;
    case 3:
        e.Y3D_end_3D_sample(sample);
        break;
    case 4:
        e.Y3D_release_3D_sample_handle(sample);
        break;
    case 5:
        e.Y3D_set_3D_EOS(client, sample, nullptr);
        break;
    default:
        break;
    }
    --it->callback_depth;
}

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

void stream_tick() {
    const uint32_t handle = live_timer(true);
    if (handle == 0) {
        return;
    }
    const int saved = it->callback_depth;
    it->callback_depth = 0;
    ++it->stream_depth;
    fire(handle);
    --it->stream_depth;
    it->callback_depth = saved;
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
        fail("waited under ds_lock (depth %ld)", fake::host().lock_depth);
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
        busy_decrement(slot(static_cast<uint32_t>(it->hold_slot)));
        it->hold_slot = -1;
    }
}

void on_call(const fake::Call&) {
    if (++it->calls > MAX_CALLS_PER_STEP) {
        fail("a step keeps calling DirectSound: %ld calls", it->calls);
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
    if (com == provider_state.listener_3d) {
        return true;
    }
    for (const SAMPLE3D& s : slot_table) {
        if (com == s.buffer || com == s.buffer_3d) {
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
        fail("%ld calls on released DirectSound objects", fake::calls_after_release());
    }
}

void check_step() {
    const fake::Host& host = fake::host();
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (slot_table[i].busy != 0) {
            fail("busy counter of voice %ld left at %ld between entries", i, slot_table[i].busy);
        }
    }
    if (host.lock_depth != 0) {
        fail("ds_lock left taken (depth %ld)", host.lock_depth);
    }
    if (host.lock_errors != 0) {
        fail("%ld ds_unlock calls without ds_lock", host.lock_errors);
    }
    if (!host.mutex_held || host.mutex_errors != 0) {
        fail("host mutex not held on return (%ld mutex errors)", host.mutex_errors);
    }
    if (fake::world().lock_violations != 0) {
        fail("%ld DirectSound calls without the host lock preference 18 asks for",
             fake::world().lock_violations);
    }
    check_objects();
}

void check_deactivated() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const SAMPLE3D& s = slot_table[i];
        // Another thread may allocate a voice that deactivation has freed,
        // but nothing may hold a buffer afterwards.
        if ((s.status != STATUS_FREE && !it->other_thread_ran) || s.buffer != nullptr ||
            s.buffer_3d != nullptr) {
            fail("voice %ld not free and empty after deactivation (status %ld)", i,
                 static_cast<long>(s.status));
        }
    }
    it->other_thread_ran = false;
    if (provider_state.listener_3d != nullptr) {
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

HRESULT fault_result(Input& in, bool negative_only) {
    static const HRESULT results[] = {DSERR_BUFFERLOST,
                                      static_cast<HRESULT>(0x80004005u), // E_FAIL
                                      static_cast<HRESULT>(0x80070057u), // invalid argument
                                      static_cast<HRESULT>(0x88780078u), // no driver
                                      1,                                 // a success code
                                      0x10,
                                      DS_OK};
    const uint32_t choice = in.pick(8);
    HRESULT r = choice < 7 ? results[choice] : static_cast<HRESULT>(in.u32());
    if (negative_only && r >= 0) {
        r = DSERR_BUFFERLOST;
    }
    return r;
}

void inject_fault(Input& in) {
    auto& world = fake::world();
    fake::FakeObject* target = nullptr;
    std::string method;
    bool negative_only = false;
    switch (in.pick(4)) {
    case 0:
        target = world.ds;
        // A success code with a buffer would make the capability test's
        // buffer a leak the provider is allowed to keep.
        method = in.pick(2) == 0 ? "CreateSoundBuffer" : "SetSpeakerConfig";
        negative_only = method == "CreateSoundBuffer";
        break;
    case 1:
        target = world.primary;
        method = "QueryInterface";
        break;
    default: {
        if (world.buffers.empty()) {
            return;
        }
        target = world.buffers[in.u8() % world.buffers.size()];
        static const char* methods[] = {"Lock",           "Unlock",
                                        "Play",           "Stop",
                                        "Restore",        "SetCurrentPosition",
                                        "QueryInterface", "GetCurrentPosition",
                                        "SetVolume",      "SetFrequency"};
        method = methods[in.pick(10)];
        break;
    }
    }
    const HRESULT r = fault_result(in, negative_only);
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
    uint32_t& now = fake::host().now_ms;
    switch (in.pick(5)) {
    case 0:
        now += in.u16();
        break;
    case 1:
        now = 0xFFFFFFFFu - in.u16(); // just before the wrap
        break;
    case 2:
        now += in.u32();
        break;
    case 3:
        now -= in.u8(); // a clock that goes back a little
        break;
    default:
        now = in.u32();
        break;
    }
}

// Lets the buffers play: the clock advances by a tick, each playing buffer's
// cursor moves on, and the services run as their timers would.
void play(Input& in) {
    const uint32_t ticks = 1 + in.pick(48);
    const uint32_t step = 1 + int_from(in) % VOICE_BUFFER_BYTES;
    for (uint32_t t = 0; t < ticks; ++t) {
        fake::host().now_ms += 50;
        for (fake::FakeBuffer* b : fake::world().buffers) {
            if (b->playing && !b->memory.empty()) {
                b->play_cursor = static_cast<DWORD>((b->play_cursor + step) % b->memory.size());
            }
        }
        stream_tick();
        if (t % 2 == 1) {
            position_tick();
        }
        it->calls = 0; // each tick is its own step for the call bound
        check_step();
    }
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
    static const uint32_t rates[] = {22050, 11025, 44100, 0, 1, 0x80000000u, 0xFFFFFFFFu};
    uint32_t c = in.u8();
    info.format = c < 224 ? formats[0] : c < 252 ? formats[c % 4] : static_cast<int32_t>(in.u32());
    c = in.u8();
    info.channels = c < 224   ? channels[0]
                    : c < 252 ? channels[c % 4]
                              : static_cast<int32_t>(in.u32());
    c = in.u8();
    info.bits = c < 160 ? bits[c % 2] : c < 248 ? bits[c % 13] : static_cast<int32_t>(in.u32());
    c = in.u8();
    info.rate = c < 200 ? rates[c % 3] : c < 248 ? rates[c % 7] : in.u32();
    uint32_t length;
    c = in.u8();
    if (c < 64) {
        length = c; // tiny, odd and zero lengths
    } else if (c < 128) {
        length = 16384u + (c - 96u); // around a half
    } else if (c < 192) {
        length = 32768u + (c - 160u); // around the whole buffer
    } else {
        length = in.u32() % (1u << 17);
    }
    if (it->data_bytes + length > MAX_DATA_BYTES) {
        length = 0;
    }
    if (in.u8() < 8) {
        info.data = nullptr; // a length without data
    } else {
        // Exactly the length: a read past its end is an ASan report.
        std::unique_ptr<uint8_t[]> block(new uint8_t[length]);
        for (uint32_t i = 0; i < length; ++i) {
            block[i] = static_cast<uint8_t>(i * 7u);
        }
        info.data = block.get();
        it->blocks.push_back(std::move(block));
        it->data_bytes += length;
    }
    info.length = length;
    const int32_t bound = e.Y3D_set_3D_sample_data(sample, &info);
    trace("bind answered", slot_index(sample), bound);
}

void track_play(SAMPLE3D* sample) {
    const int index = slot_index(sample);
    if (index >= 0 && sample->status == STATUS_PLAYING) {
        it->ends[index] = 0; // a new play: its end may be reported once
    }
}

void run_entry(Input& in) {
    float f[6];
    int32_t volume_out = 0;
    const uint32_t which = in.pick(52);
    trace("entry", which);
    switch (which) {
    case 0:
        e.PROVIDER_query_attribute(static_cast<int32_t>(int_from(in) - in.pick(2) * 100u));
        break;
    case 1:
        e.Y3D_startup();
        break;
    case 2:
        e.Y3D_error();
        break;
    case 3:
        e.Y3D_shutdown();
        break;
    case 4:
        e.Y3D_set_provider_preference(static_cast<int32_t>(int_from(in)),
                                      static_cast<int32_t>(int_from(in)));
        break;
    case 5:
    case 6: {
        const uint32_t value = in.pick(4) == 0 ? int_from(in) : in.pick(2);
        if (it->other_thread_depth > 0) {
            break; // (de)activation halts every voice, the awaited one too
        }
        const bool was_active = provider_state.activated != 0;
        const int32_t result = e.Y3D_activate(static_cast<int32_t>(value));
        trace("activate answered", static_cast<long>(value), result);
        if (value != 0 && result == 0) {
            it->slots_cleared = true;
        }
        if (value == 0 && was_active) {
            if (result != 0) {
                fail("deactivation of an active provider answered %ld", result);
            }
            check_deactivated();
        }
        break;
    }
    case 7:
    case 8:
        e.Y3D_allocate_3D_sample_handle();
        break;
    case 9:
        e.Y3D_release_3D_sample_handle(sample_from(in));
        break;
    case 10:
    case 11: {
        SAMPLE3D* sample = sample_from(in);
        e.Y3D_start_3D_sample(sample);
        track_play(sample);
        break;
    }
    case 12:
        e.Y3D_stop_3D_sample(sample_from(in));
        break;
    case 13: {
        SAMPLE3D* sample = sample_from(in);
        e.Y3D_resume_3D_sample(sample);
        track_play(sample);
        break;
    }
    case 14:
        e.Y3D_end_3D_sample(sample_from(in));
        break;
    case 15:
    case 16:
        bind_data(in, sample_from(in));
        break;
    case 17:
        e.Y3D_set_3D_sample_volume(sample_from(in), static_cast<int32_t>(int_from(in)));
        break;
    case 18:
        e.Y3D_set_3D_sample_playback_rate(sample_from(in), static_cast<int32_t>(int_from(in)));
        break;
    case 19: {
        SAMPLE3D* sample = sample_from(in);
        e.Y3D_set_3D_sample_offset(sample, int_from(in, sample ? sample->length : 0));
        break;
    }
    case 20:
        e.Y3D_set_3D_sample_loop_count(sample_from(in), static_cast<int32_t>(int_from(in)));
        break;
    case 21: {
        SAMPLE3D* sample = sample_from(in);
        const uint32_t near = sample ? sample->length : 0;
        const uint32_t start = int_from(in, near);
        e.Y3D_set_3D_sample_loop_block(sample, static_cast<int32_t>(start), int_from(in, near));
        break;
    }
    case 22:
        e.Y3D_3D_sample_status(sample_from(in));
        break;
    case 23:
        e.Y3D_3D_sample_volume(sample_from(in));
        e.Y3D_3D_sample_playback_rate(sample_from(in));
        e.Y3D_3D_sample_offset(sample_from(in));
        e.Y3D_3D_sample_length(sample_from(in));
        e.Y3D_3D_sample_loop_count(sample_from(in));
        break;
    case 24:
        e.Y3D_set_3D_sample_distances(sample_from(in), float_from(in), float_from(in));
        break;
    case 25: {
        SAMPLE3D* sample = sample_from(in);
        e.Y3D_3D_sample_distances(sample, out_float(in, &f[0]), out_float(in, &f[1]));
        break;
    }
    case 26:
        e.Y3D_active_3D_sample_count();
        break;
    case 27:
        e.Y3D_3D_close_listener(object_from(in));
        e.Y3D_3D_close_object(object_from(in));
        e.Y3D_3D_open_object();
        break;
    case 28:
        e.Y3D_set_3D_position(object_from(in), float_from(in), float_from(in), float_from(in));
        break;
    case 29: {
        OBJECT3D* o = object_from(in);
        const float x = float_from(in), y = float_from(in), z = float_from(in);
        e.Y3D_set_3D_velocity(o, x, y, z, float_from(in));
        break;
    }
    case 30: {
        OBJECT3D* o = object_from(in);
        const float x = float_from(in), y = float_from(in), z = float_from(in);
        e.Y3D_set_3D_velocity_vector(o, x, y, z);
        break;
    }
    case 31: {
        OBJECT3D* o = object_from(in);
        float v[6];
        for (float& x : v) {
            x = float_from(in);
        }
        e.Y3D_set_3D_orientation(o, v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
    }
    case 32: {
        OBJECT3D* o = object_from(in);
        e.Y3D_3D_position(o, out_float(in, &f[0]), out_float(in, &f[1]), out_float(in, &f[2]));
        break;
    }
    case 33: {
        OBJECT3D* o = object_from(in);
        e.Y3D_3D_velocity(o, out_float(in, &f[0]), out_float(in, &f[1]), out_float(in, &f[2]));
        break;
    }
    case 34: {
        OBJECT3D* o = object_from(in);
        float* p[6];
        for (int i = 0; i < 6; ++i) {
            p[i] = out_float(in, &f[i]);
        }
        e.Y3D_3D_orientation(o, p[0], p[1], p[2], p[3], p[4], p[5]);
        break;
    }
    case 35:
        e.Y3D_3D_update_position(object_from(in), float_from(in));
        break;
    case 36:
        e.Y3D_3D_auto_update_position(object_from(in), static_cast<int32_t>(int_from(in)));
        break;
    case 37:
    case 38: {
        const uint32_t client = in.u32();
        SAMPLE3D* sample = sample_from(in);
        const int index = slot_index(sample);
        // The client value names the voice, so that a report can be counted.
        const uint32_t mine = index >= 0 ? static_cast<uint32_t>(index) : 0xFFu;
        if (index >= 0) {
            it->callback_action[index] = in.u8() < 200 ? 0 : in.u8();
        }
        e.Y3D_set_3D_EOS((client & ~0xFFu) | mine, sample, in.u8() < 224 ? end_reported : nullptr);
        break;
    }
    case 39:
        e.Y3D_3D_sample_query_attribute(sample_from(in), static_cast<int32_t>(int_from(in)));
        e.Y3D_3D_set_sample_preference(sample_from(in), static_cast<int32_t>(int_from(in)),
                                       static_cast<int32_t>(int_from(in)));
        break;
    case 40:
        e.Y3D_set_3D_speaker_type(static_cast<int32_t>(int_from(in)));
        e.Y3D_3D_speaker_type();
        break;
    case 41:
        e.Y3D_set_3D_sample_obstruction(sample_from(in), float_from(in));
        break;
    case 42:
        e.Y3D_set_3D_sample_occlusion(sample_from(in), float_from(in));
        break;
    case 43:
        e.Y3D_3D_sample_obstruction(sample_from(in));
        e.Y3D_3D_sample_occlusion(sample_from(in));
        break;
    case 44: {
        SAMPLE3D* sample = sample_from(in);
        const float inner = float_from(in), outer = float_from(in);
        e.Y3D_set_3D_sample_cone(sample, inner, outer, static_cast<int32_t>(int_from(in)));
        break;
    }
    case 45: {
        SAMPLE3D* sample = sample_from(in);
        e.Y3D_3D_sample_cone(sample, out_float(in, &f[0]), out_float(in, &f[1]),
                             in.u8() < 32 ? nullptr : &volume_out);
        break;
    }
    default: {
        // The usual road of one voice, so that inputs reach playback often.
        SAMPLE3D* sample = e.Y3D_allocate_3D_sample_handle();
        if (sample == nullptr ||
            (it->other_thread_depth > 0 && slot_index(sample) == it->avoid_slot)) {
            sample = sample_from(in);
        }
        bind_data(in, sample);
        const int index = slot_index(sample);
        if (index >= 0) {
            it->callback_action[index] = 0;
            e.Y3D_set_3D_EOS(static_cast<uint32_t>(index), sample, end_reported);
        }
        e.Y3D_start_3D_sample(sample);
        track_play(sample);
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
    const uint32_t which = in.pick(16);
    trace("step", which);
    switch (which) {
    case 0:
        stream_tick();
        break;
    case 1:
        position_tick();
        break;
    case 2:
        move_cursor(in);
        break;
    case 3:
        jump_clock(in);
        break;
    case 4:
        inject_fault(in);
        break;
    case 5: {
        static const uint32_t prefs[] = {PREF_DEFAULT_VOLUME, PREF_LOCK_DIRECTSOUND,
                                         PREF_DIRECTSOUND_READY, PREF_USE_WAVEOUT};
        fake::host().preferences[prefs[in.pick(4)]] = static_cast<int32_t>(int_from(in));
        break;
    }
    case 6: {
        // The host with or without DirectSound output to lend.
        auto& host = fake::host();
        const uint32_t c = in.pick(4);
        host.direct_sound = c == 1 ? nullptr : fake::world().ds->com();
        host.primary_buffer = c == 2 ? nullptr : fake::world().primary->com();
        break;
    }
    case 7: {
        // An entry while another thread holds the voice: it must wait with
        // the mutex given up, and get the voice once the holder lets go.
        SAMPLE3D* held = slot(in.u8());
        busy_increment(held);
        it->hold_slot = slot_index(held);
        it->hold_sleeps = 1 + static_cast<int>(in.pick(6));
        it->tick_while_waiting = in.pick(2) == 0;
        // The service finds the voice held and leaves it alone, every field.
        SAMPLE3D before;
        std::memcpy(&before, held, sizeof before);
        stream_tick();
        if (std::memcmp(&before, held, sizeof before) != 0) {
            fail("the streaming service changed voice %ld while an entry held it", it->hold_slot);
        }
        it->slots_cleared = false;
        it->other_thread_pending = in.pick(2) == 0;
        it->avoid_slot = it->hold_slot;
        run_entry(in);
        it->other_thread_pending = false;
        it->avoid_slot = -1;
        // An activation clears the whole record, the counter with it.
        if (it->hold_slot >= 0 && !it->slots_cleared) {
            busy_decrement(held);
        }
        it->hold_slot = -1;
        it->tick_while_waiting = false;
        break;
    }
    case 8:
    case 9:
        play(in);
        break;
    default:
        run_entry(in);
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
    std::memset(&provider_state, 0, sizeof provider_state);
    std::memset(slot_table, 0, sizeof slot_table);
    std::memset(&listener_state, 0, sizeof listener_state);
    fake::host().on_sleep = on_sleep;
    fake::host().keep_timeline = false; // nothing here reads it
    fake::world().on_call = on_call;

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
        if (e.Y3D_activate(0) != 0) {
            fail("final deactivation failed");
        }
        check_step();
        check_deactivated();
    }
    fake::host().on_sleep = nullptr;
    fake::world().on_call = nullptr;
    it = nullptr;
    return 0;
}
