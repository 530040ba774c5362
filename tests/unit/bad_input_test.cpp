// What the host may hand the data binding and the playback setters that it
// should not: each row an input, the result, the message and the voice it
// leaves. No row may crash, leave a counter or lock taken, or leave a voice
// that cannot be given good data and played to its end afterwards.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "engine/provider.h"
#include "entries/sample_data.h"
#include "tests/support/provider_fixture.h"

namespace {

// NaN compares unequal to everything, itself included, so a row that stores it has to be checked
// with std::isnan rather than EXPECT_EQ.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
// Both ends of the signed range appear in the rows because negating, rounding or multiplying them
// overflows 32 bits.
constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();

// Host data of exactly its length, so that a read past it is an ASan report.
struct Data {
    // Owns the bytes that a SAMPLE_INFO merely points to, so a Data has to outlive the voice's use
    // of it.
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length;
    // A length of 0 still allocates one byte, which the loop leaves unset, while length stays 0.
    // An empty row thus differs from a null-data row in having a real pointer.
    explicit Data(uint32_t n) : bytes(new uint8_t[n == 0 ? 1 : n]), length(n) {
        for (uint32_t i = 0; i < n; ++i) {
            // Gives 1, 4, 7 and so on, wrapping modulo 256: byte 85 is 85 * 3 + 1 = 256, stored as
            // 0. Since 3 is odd, the pattern runs through 256 different values before it repeats.
            bytes[i] = static_cast<uint8_t>(i * 3u + 1u);
        }
    }
};

// Starts each test with an active provider and one allocated voice that has no data yet, and ends
// it by checking that nothing stays held. A test moves time itself through play_ticks; no real
// clock or sound device takes part.
class BadInputTest : public ProviderTest {
  protected:
    // The base class sets up first, then the provider is activated, then a voice is allocated. A
    // failed ASSERT here makes googletest skip the test body, so tests may use voice without
    // checking it for null.
    void SetUp() override {
        ProviderTest::SetUp();
        // Success is 0 here, whereas set_data answers 1 for success and 0 for refusal.
        ASSERT_EQ(entries.activate(1), 0);
        voice = entries.allocate();
        ASSERT_NE(voice, nullptr);
    }

    void TearDown() override {
        // A test may have deactivated the provider itself, as
        // BindingWhileInactiveIsRefusedAndCallsNothing does. In that case neither the second
        // deactivation nor the release check runs.
        if (provider_state.activated != 0) {
            EXPECT_EQ(entries.activate(0), 0);
            // Deactivation gives back everything the provider obtained, once.
            EXPECT_EQ(fake::world().not_released_once(), std::vector<std::string>{});
        }
        // Covers the whole table and not just voice, since a test can allocate further slots. A
        // busy count above 0 means that some entry or service run took the slot and did not give
        // it back.
        for (const SAMPLE3D& s : slot_table) {
            EXPECT_EQ(s.busy.load(), 0);
        }
        // Comes last because the checks above still read the provider's state and the fakes.
        ProviderTest::TearDown();
    }

    // Finds the streaming timer by its rate of 20 a second, which matches the 50 ms that
    // play_ticks adds per tick. The search runs from the newest timer back, so after a
    // reactivation it would pick the latest one still running.
    uint32_t stream_timer() const {
        const auto& timers = fake::host().timers;
        // Testing before decrementing keeps the unsigned index from wrapping: with 3 timers it
        // visits 2, 1, 0, and with none the body does not run.
        for (size_t i = timers.size(); i-- > 0;) {
            if (timers[i].frequency == 20 && timers[i].started && !timers[i].released) {
                // Handles count from 1, so index 0 is handle 1 and 0 is left to mean that no such
                // timer runs.
                return static_cast<uint32_t>(i + 1);
            }
        }
        return 0;
    }

    // Lets the voice's buffer play for a number of ticks: the clock moves on,
    // its cursor advances, the streaming service runs.
    void play_ticks(SAMPLE3D* s, int ticks, uint32_t step = 5000) {
        // The order within a tick matters: clock and cursor move before the timer fires, so the
        // service sees the time and position it would find after 50 ms of playing. The buffer is
        // looked up anew on each tick because the voice may have lost it in the one before.
        for (int t = 0; t < ticks; ++t) {
            fake::host().now_ms += 50;
            if (fake::FakeBuffer* b = fake::buffer_of(s->buffer.load())) {
                if (b->playing) {
                    // The cursor wraps as in a looping buffer. The default 5000 bytes is faster
                    // than real time for the usual data: 22,050 Hz at 2 bytes is 44,100 bytes a
                    // second, or 2205 in 50 ms. Runs therefore end in fewer ticks.
                    b->play_cursor = (b->play_cursor + step) % VOICE_BUFFER_BYTES;
                }
            }
            fake::fire_timer(stream_timer());
        }
    }

    // The result borrows d's bytes, so d must stay alive as long as the data is in use. The final
    // 1 is the channel count; mono is the only count that set_data accepts in these tests.
    SAMPLE_INFO info_for(const Data& d, int32_t bits = 16, uint32_t sample_rate = 22050) {
        return SAMPLE_INFO{SAMPLE_FORMAT_PCM, d.bytes.get(), d.length, sample_rate, bits, 1};
    }

    // The voice is still whole: good data binds, plays and reports its end
    // exactly once.
    void expect_voice_recovers(SAMPLE3D* s) {
        // These bytes are freed when the function returns, so the run has to reach its end in here
        // and not in the caller.
        Data good(6000);
        SAMPLE_INFO info = info_for(good);
        ASSERT_EQ(entries.set_data(s, &info), 1);
        // Has to follow set_data, because binding clears the voice's end callback. Installed
        // earlier, it would be gone before the voice played, and no report would arrive.
        entries.set_end_callback(7, s, report);
        // Drops reports from earlier parts of the test, so that the count below belongs to this
        // run alone.
        reported.clear();
        entries.start(s);
        ASSERT_EQ(s->status.load(), STATUS_PLAYING);
        // 40 ticks of 5000 bytes move the cursor 200,000 bytes, far more than the 6000 bytes of
        // data. The ticks left over after the end would bring out a second report if there were
        // one.
        play_ticks(s, 40);
        EXPECT_EQ(reported.size(), 1u);
        EXPECT_EQ(s->status.load(), STATUS_DONE);
        EXPECT_EQ(s->busy.load(), 0);
    }

    // Allocated in SetUp. A test that releases it must allocate another before calling
    // expect_voice_recovers.
    SAMPLE3D* voice = nullptr;
};

// ---- handles that are not voices ---------------------------------------

// A handle that is not exactly one of the slots is no voice: null, the
// listener handle the provider hands out, a pointer into a slot, a record of
// the host's own, the address past the table. Every voice entry leaves it
// alone as it would a free voice: getters answer 0 and leave their outputs
// untouched, nothing is read or written through it, DirectSound hears
// nothing. The listener handle is 4 bytes, so AddressSanitizer reports any
// entry that reads a voice's fields through it.
TEST_F(BadInputTest, EveryVoiceEntryTreatsAHandleThatIsNoSlotAsAFreeVoice) {
    Data data(40000);
    SAMPLE_INFO info = info_for(data);
    SAMPLE3D* playing = &slot_table[3];
    // Allocates until slot 3 is handed out, so the playing voice has neighbours on both sides that
    // a stray write could hit. Should the table run out first, allocate gives null and the ASSERT
    // ends the test instead of looping on.
    for (SAMPLE3D* s = entries.allocate(); s != playing; s = entries.allocate()) {
        ASSERT_NE(s, nullptr);
    }
    ASSERT_EQ(entries.set_data(playing, &info), 1);
    entries.start(playing);
    ASSERT_EQ(playing->status.load(), STATUS_PLAYING);

    SAMPLE3D host_record{};
    // Marked DONE and not left as it was, so that an entry trusting the record's own status would
    // take it for a live voice. The FREE expected from status below can then only come from
    // rejecting the address.
    host_record.status.store(STATUS_DONE);
    // Shifts by bytes, not by whole records, to form addresses that lie in the table yet are not
    // the start of a slot. The test only passes these pointers on and never reads through them.
    const auto inside = [](SAMPLE3D* slot, size_t bytes) {
        return reinterpret_cast<SAMPLE3D*>(reinterpret_cast<uint8_t*>(slot) + bytes);
    };
    OBJECT3D* const listener = entries.open_listener();
    // The flag is false where a 3D call would prove nothing or break the test: the listener is a
    // real 3D object, and past the last slot there is no record whose kind could be read.
    const struct {
        const char* what;
        SAMPLE3D* handle;
        bool a_3d_object; // the 3D entries read the kind of any other record
    } handles[] = {
        {.what = "null", .handle = nullptr, .a_3d_object = true},
        {.what = "the listener", .handle = as_sample(listener), .a_3d_object = false},
        {.what = "4 bytes into a playing voice", .handle = inside(playing, 4), .a_3d_object = true},
        {.what = "halfway into a voice",
         .handle = inside(playing, sizeof(SAMPLE3D) / 2),
         .a_3d_object = true},
        {.what = "a record of the host's", .handle = &host_record, .a_3d_object = true},
        {.what = "past the last slot",
         .handle = inside(&slot_table[MAX_SLOTS - 1], sizeof(SAMPLE3D)),
         .a_3d_object = false},
    };

    // Taken once everything is set up and playing. No timer fires in the loop below, so any byte
    // that differs afterwards was changed by one of the calls with a bad handle.
    std::vector<uint8_t> table_before(sizeof slot_table);
    std::memcpy(table_before.data(), slot_table, sizeof slot_table);
    const SAMPLE3D record_before = host_record;
    const int32_t listener_kind = listener->kind.load();
    fake::world().clear_log();

    for (const auto& h : handles) {
        // Adds the handle's description to each failure in this pass, since all handles share the
        // same checks.
        SCOPED_TRACE(h.what);
        SAMPLE3D* v = h.handle;
        entries.set_volume(v, 10);
        entries.set_playback_rate(v, 8000);
        entries.set_offset(v, 3);
        entries.set_loop_count(v, 0);
        entries.set_loop_block(v, 2, 9);
        entries.set_distances(v, 9.0f, 1.0f);
        entries.set_obstruction(v, 0.5f);
        entries.set_occlusion(v, 0.5f);
        entries.set_cone(v, 1.0f, 2.0f, 3);
        // The info is the same one that bound successfully to the playing voice, so the refusal
        // can only be due to the handle.
        EXPECT_EQ(entries.set_data(v, &info), 0);
        EXPECT_EQ(entries.set_end_callback(9, v, report), nullptr);
        entries.start(v);
        entries.stop(v);
        entries.resume(v);
        entries.end(v);
        entries.release(v);
        // The 3D entries dispatch on the record's kind; a voice's kind on a
        // record that is no slot is no voice either.
        if (h.a_3d_object) {
            OBJECT3D* object = as_object(v);
            entries.set_position(object, 1, 2, 3);
            entries.set_velocity_vector(object, 1, 2, 3);
            entries.set_orientation(object, 1, 0, 0, 0, 0, 1);
            entries.auto_update_position(object, 1);
            // The outputs start at 7, a value that is neither 0 nor one of the coordinates passed
            // above, so a write by position would show in x.
            float x = 7.0f, y = 7.0f, z = 7.0f;
            entries.position(object, &x, &y, &z);
            EXPECT_EQ(x, 7.0f);
        }

        EXPECT_EQ(entries.status(v), STATUS_FREE);
        EXPECT_EQ(entries.length(v), 0u);
        EXPECT_EQ(entries.playback_rate(v), 0u);
        EXPECT_EQ(entries.volume(v), 0);
        EXPECT_EQ(entries.offset(v), 0u);
        EXPECT_EQ(entries.loop_count(v), 0);
        EXPECT_EQ(entries.obstruction(v), 0.0f);
        EXPECT_EQ(entries.occlusion(v), 0.0f);
        // 5, 6 and 7 differ from the distances and cone values set above, so handing those back
        // would be noticed. Both getters share a and b, and one comparison afterwards covers them
        // both.
        float a = 5.0f, b = 6.0f;
        int32_t c = 7;
        entries.distances(v, &a, &b);
        entries.cone(v, &a, &b, &c);
        EXPECT_EQ(a, 5.0f);
        EXPECT_EQ(b, 6.0f);
        EXPECT_EQ(c, 7);

        // Compared within each pass rather than once at the end, so that the trace names the
        // handle that caused the change.
        EXPECT_EQ(0, std::memcmp(table_before.data(), slot_table, sizeof slot_table))
            << "a slot changed";
        EXPECT_EQ(0, std::memcmp(&record_before, &host_record, sizeof host_record));
        EXPECT_EQ(listener->kind.load(), listener_kind);
        EXPECT_EQ(fake::world().texts(), std::vector<std::string>{});
    }
    // Several voices are allocated by now but one is playing, so the count follows playing and not
    // allocation. It also shows that the stop, end and release calls above did not reach the
    // playing voice.
    EXPECT_EQ(entries.active_sample_count(), 1);
}

// ---- data binding ----------------------------------------------------------

enum class Fault { none, create_fails, create_gives_nothing, query_fails, query_gives_nothing };
// A released handle still points at a real slot, unlike the handles of the previous test; it must
// be turned down for the slot's state and not for its address.
enum class Handle { voice, released, null };
// refused: the voice keeps nothing of the host's data and no buffer.
enum class After { unchanged, refused, bound };

// A row's input is a good binding to a voice (16-bit mono PCM at 22,050 Hz,
// 3000 bytes) but for the fields it names.
struct DataRow {
    // Rows use designated initializers, which must follow the order of declaration, so a new field
    // has to be placed with the existing rows in mind.
    const char* what;
    bool null_info = false;
    int32_t format = SAMPLE_FORMAT_PCM;
    int32_t channels = 1;
    int32_t bits = 16;
    uint32_t rate = 22050;
    uint32_t length = 3000;
    // Clears only the pointer; the length stays as the row gives it, so the voice is told of bytes
    // that are not there.
    bool null_data = false;
    Fault fault = Fault::none;
    Handle handle = Handle::voice;
    // Has no default, and neither has after, so that each row states its own outcome.
    int32_t result;
    const char* message = nullptr; // null: no message
    After after;
    // Whole bytes by division toward zero: 4 bits give 0, 24 give 3 and -8 give -1. The test
    // compares it for bound rows alone, so the values in refused rows have no effect.
    int32_t bytes_per_sample = 0; // when bound
};

// Both limits are themselves accepted: the rows bind at 100 and 200000 and are turned down at 99
// and 200001.
constexpr const char* RATE_REFUSED = "Sample rate outside 100 to 200000 Hz";
// A tick refills one half: 16,384 bytes in a tick and its jitter, 75 ms.
constexpr const char* TOO_FAST = "Data rate above 218453 bytes a second";

// The streaming limit applies to rate times bytes per sample: 109,226 * 2 = 218,452 passes, while
// 109,227 * 2 and 72,818 * 3 both give 218,454 and fail. 8-bit data at 200,000 Hz stays below it.
// The rate's own range is judged first, which is why rates far above it expect RATE_REFUSED
// although their product is too large as well.
const DataRow data_rows[] = {
    {.what = "format 0",
     .format = 0,
     .result = 0,
     .message = "Not linear PCM data",
     .after = After::unchanged},
    {.what = "format 2 with 2 channels: the format is judged first",
     .format = 2,
     .channels = 2,
     .result = 0,
     .message = "Not linear PCM data",
     .after = After::unchanged},
    {.what = "format -1",
     .format = -1,
     .bits = 8,
     .result = 0,
     .message = "Not linear PCM data",
     .after = After::unchanged},
    {.what = "2 channels",
     .channels = 2,
     .result = 0,
     .message = "Not monaural data",
     .after = After::unchanged},
    {.what = "0 channels",
     .channels = 0,
     .result = 0,
     .message = "Not monaural data",
     .after = After::unchanged},
    {.what = "-1 channels",
     .channels = -1,
     .result = 0,
     .message = "Not monaural data",
     .after = After::unchanged},
    {.what = "DirectSound refuses the buffer",
     .rate = 11025,
     .fault = Fault::create_fails,
     .result = 0,
     .message = "Could not create secondary DS buffer",
     .after = After::refused,
     .bytes_per_sample = 2},
    {.what = "DirectSound answers success without a buffer",
     .rate = 11025,
     .fault = Fault::create_gives_nothing,
     .result = 0,
     .message = "Could not create secondary DS buffer",
     .after = After::refused,
     .bytes_per_sample = 2},
    {.what = "the buffer has no 3D interface",
     .bits = 8,
     .rate = 11025,
     .fault = Fault::query_fails,
     .result = 0,
     .message = "Could not obtain IDirectSound3DBuffer interface",
     .after = After::refused,
     .bytes_per_sample = 1},
    {.what = "success without a 3D interface",
     .bits = 8,
     .rate = 11025,
     .fault = Fault::query_gives_nothing,
     .result = 0,
     .message = "Could not obtain IDirectSound3DBuffer interface",
     .after = After::refused,
     .bytes_per_sample = 1},
    {.what = "no sample info",
     .null_info = true,
     .result = 0,
     .message = "Null sample info",
     .after = After::unchanged},
    {.what = "a released handle",
     .handle = Handle::released,
     .result = 0,
     .after = After::unchanged},
    {.what = "a null handle", .handle = Handle::null, .result = 0, .after = After::unchanged},
    {.what = "a length without data",
     .null_data = true,
     .result = 1,
     .after = After::bound,
     .bytes_per_sample = 2},
    {.what = "no bytes", .length = 0, .result = 1, .after = After::bound, .bytes_per_sample = 2},
    {.what = "one byte of 16-bit data",
     .length = 1,
     .result = 1,
     .after = After::bound,
     .bytes_per_sample = 2},
    {.what = "0 bits: no whole byte per sample",
     .bits = 0,
     .result = 1,
     .after = After::bound,
     .bytes_per_sample = 0},
    {.what = "4 bits", .bits = 4, .result = 1, .after = After::bound, .bytes_per_sample = 0},
    {.what = "24 bits",
     .bits = 24,
     .length = 3001,
     .result = 1,
     .after = After::bound,
     .bytes_per_sample = 3},
    {.what = "-8 bits", .bits = -8, .result = 1, .after = After::bound, .bytes_per_sample = -1},
    {.what = "the largest bit count: samples too wide to stream",
     .bits = IntMax,
     .result = 0,
     .message = TOO_FAST,
     .after = After::unchanged},
    {.what = "the lowest rate",
     .rate = 100,
     .result = 1,
     .after = After::bound,
     .bytes_per_sample = 2},
    {.what = "the highest rate",
     .bits = 8,
     .rate = 200000,
     .result = 1,
     .after = After::bound,
     .bytes_per_sample = 1},
    {.what = "16-bit data at the fastest rate a tick streams",
     .rate = 109226,
     .result = 1,
     .after = After::bound,
     .bytes_per_sample = 2},
    {.what = "16-bit data a hertz faster",
     .rate = 109227,
     .result = 0,
     .message = TOO_FAST,
     .after = After::unchanged},
    {.what = "16-bit data at the highest rate",
     .rate = 200000,
     .result = 0,
     .message = TOO_FAST,
     .after = After::unchanged},
    {.what = "24-bit data past the streaming limit",
     .bits = 24,
     .rate = 72818,
     .result = 0,
     .message = TOO_FAST,
     .after = After::unchanged},
    {.what = "rate 0", .rate = 0, .result = 0, .message = RATE_REFUSED, .after = After::unchanged},
    {.what = "rate 99",
     .rate = 99,
     .result = 0,
     .message = RATE_REFUSED,
     .after = After::unchanged},
    {.what = "rate 200001",
     .rate = 200001,
     .result = 0,
     .message = RATE_REFUSED,
     .after = After::unchanged},
    {.what = "a rate a mixer divides by zero with",
     .rate = 0x7FFFFFFFu,
     .result = 0,
     .message = RATE_REFUSED,
     .after = After::unchanged},
    {.what = "the largest rate",
     .bits = 8,
     .rate = 0xFFFFFFFFu,
     .result = 0,
     .message = RATE_REFUSED,
     .after = After::unchanged},
};

// A failing row is named by what it tries.
void PrintTo(const DataRow& row, std::ostream* os) {
    *os << row.what;
}

// Joins the fixture with a row as parameter, so each row gets its own SetUp and TearDown.
class DataBindingTable : public BadInputTest, public ::testing::WithParamInterface<DataRow> {};

// Binds good data first, then attempts the row's binding on top of it. That way a refusal can be
// seen either to leave the earlier binding whole or to take it away completely, depending on how
// far set_data got.
TEST_P(DataBindingTable, ResultMessageAndVoice) {
    const DataRow& row = GetParam();
    // A voice that already has data, a buffer and an end callback.
    Data previous(5000);
    SAMPLE_INFO previous_info = info_for(previous);
    ASSERT_EQ(entries.set_data(voice, &previous_info), 1);
    entries.set_end_callback(3, voice, report);
    // Kept because the voice drops its pointer on rebinding, and the release count of the old
    // buffer is checked later.
    IDirectSoundBuffer* previous_buffer = voice->buffer.load();

    SAMPLE3D* target = voice;
    if (row.handle == Handle::released) {
        // The pointer in voice stays in use after this, both as the target and for comparing the
        // slot before and after.
        entries.release(voice);
    } else if (row.handle == Handle::null) {
        target = nullptr;
    }
    if (row.fault == Fault::create_fails) {
        // Queued only now, after the first binding has succeeded, so the failure meets the row's
        // own binding. The value has its top bit set, which is what makes an HRESULT a failure.
        fake::world().ds->script["CreateSoundBuffer"].push_back(static_cast<HRESULT>(0x80004005u));
    }
    if (row.fault == Fault::create_gives_nothing) {
        fake::world().ds->empty_creations = 1;
    }
    Data data(row.length);
    SAMPLE_INFO info{row.format, row.null_data ? nullptr : data.bytes.get(),
                     row.length, row.rate,
                     row.bits,   row.channels};
    // Taken after any release and just before the call, so the comparison shows what set_data
    // alone did to the slot.
    const SAMPLE3D before = *voice;
    const int errors_before = fake::host().error_calls;

    if (row.fault == Fault::query_fails) {
        // Scripted for buffers still to be created: the new buffer does not exist until set_data
        // makes it, so there is no object yet on which to set the failure.
        fake::world().ds->new_buffer_script["QueryInterface"].push_back(
            static_cast<HRESULT>(0x80004002u));
    }
    if (row.fault == Fault::query_gives_nothing) {
        // Success with no pointer is a separate case from a failing result: code that tests only
        // the HRESULT would carry on with a null interface.
        fake::world().ds->new_buffer_empty_queries = 1;
    }
    const size_t calls_before = fake::world().log.size();
    const int32_t result = entries.set_data(target, row.null_info ? nullptr : &info);

    EXPECT_EQ(result, row.result) << row.what;
    if (row.message == nullptr) {
        EXPECT_EQ(fake::host().error_calls, errors_before) << row.what;
    } else {
        EXPECT_EQ(fake::host().last_error, row.message) << row.what;
    }
    EXPECT_EQ(voice->busy.load(), 0) << row.what;

    switch (row.after) {
    case After::unchanged:
        // For the null handle this compares the voice that was not the target, showing that the
        // call did not fall back on some other slot.
        EXPECT_EQ(0, std::memcmp(&before, voice, sizeof before)) << row.what;
        if (row.handle == Handle::voice) {
            EXPECT_EQ(fake::world().log.size(), calls_before) << row.what << ": called DirectSound";
        }
        break;
    case After::refused:
        // By the time DirectSound fails, the old buffer has been given up, so the earlier binding
        // cannot be restored. The voice ends up allocated but empty: DONE, with no data, length,
        // buffer or callback.
        EXPECT_EQ(voice->status.load(), STATUS_DONE) << row.what;
        EXPECT_EQ(voice->data.load(), nullptr) << row.what;
        EXPECT_EQ(entries.length(voice), 0u) << row.what;
        EXPECT_EQ(voice->buffer.load(), nullptr) << row.what;
        EXPECT_EQ(voice->buffer_3d.load(), nullptr) << row.what;
        EXPECT_EQ(voice->eos_callback.load(), nullptr) << row.what;
        // A buffer made for the binding went back with it.
        for (const fake::FakeBuffer* b : fake::world().buffers) {
            EXPECT_EQ(b->refs, 0) << row.what << ": " << b->name;
        }
        break;
    case After::bound:
        EXPECT_EQ(voice->status.load(), STATUS_DONE) << row.what;
        EXPECT_NE(voice->buffer.load(), nullptr) << row.what;
        EXPECT_NE(voice->buffer_3d.load(), nullptr) << row.what;
        EXPECT_EQ(voice->eos_callback.load(), nullptr) << row.what;
        EXPECT_EQ(voice->bytes_per_sample.load(), row.bytes_per_sample) << row.what;
        // Length and rate read back as given even where nothing can be played, as with null data
        // or 0 bits.
        EXPECT_EQ(entries.length(voice), row.length) << row.what;
        EXPECT_EQ(entries.playback_rate(voice), row.rate) << row.what;
        break;
    }
    if (row.after != After::unchanged) {
        // The previous buffer went before the new one was made.
        EXPECT_EQ(fake::buffer_of(previous_buffer)->release_calls, 1) << row.what;
    }

    // Whatever the binding left, the voice can be played and driven: data it
    // took plays to one end report, a voice it left without data does not
    // start.
    const bool playable = row.after == After::bound && !row.null_data && row.length != 0;
    // The null-handle row counts as kept, since voice itself was not touched and still holds its
    // first 5000 bytes. A released voice has nothing left, so it is expected neither to start nor
    // to report.
    const bool kept_previous = row.after == After::unchanged && row.handle != Handle::released;
    // Installed again because a bound or refused binding has cleared it; without this a playable
    // row would end with no report.
    entries.set_end_callback(3, voice, report);
    entries.start(voice);
    if (!playable && !kept_previous) {
        EXPECT_NE(voice->status.load(), STATUS_PLAYING) << row.what << ": started without data";
    }
    play_ticks(voice, 40);
    // Nothing has played before this point, so the list holds the reports of this run alone.
    EXPECT_EQ(reported.size(), playable || kept_previous ? 1u : 0u) << row.what;
    entries.end(voice);
    if (row.handle == Handle::released) {
        // The released slot may not be used again until it is allocated, and allocate may hand out
        // a different one.
        voice = entries.allocate();
        ASSERT_NE(voice, nullptr);
    }
    expect_voice_recovers(voice);
}

// Makes one test of each row, so a failure in one does not stop the others.
INSTANTIATE_TEST_SUITE_P(Rows, DataBindingTable, ::testing::ValuesIn(data_rows));

// Ends with the provider inactive, so TearDown skips its own deactivation and the release check
// and goes on to the busy counts.
TEST_F(BadInputTest, BindingWhileInactiveIsRefusedAndCallsNothing) {
    // After a deactivation voices can still be allocated, but there is no
    // listener to commit their defaults through.
    ASSERT_EQ(entries.activate(0), 0);
    SAMPLE3D* late = entries.allocate();
    ASSERT_NE(late, nullptr);
    // Taken after allocation, so the defaults that allocate writes are part of the expected state.
    const SAMPLE3D before = *late;
    fake::world().clear_log();
    Data data(3000);
    SAMPLE_INFO info = info_for(data);
    EXPECT_EQ(entries.set_data(late, &info), 0);
    EXPECT_EQ(fake::host().last_error, "Y3D provider not activated");
    EXPECT_EQ(0, std::memcmp(&before, late, sizeof before));
    EXPECT_TRUE(fake::world().log.empty());
    // Starting after the refusal must do nothing: the voice has no data, stays DONE like any
    // allocated idle voice, and gets no buffer.
    entries.start(late);
    EXPECT_EQ(late->status.load(), STATUS_DONE);
    EXPECT_EQ(late->buffer.load(), nullptr);
}

// ---- playback setters on a playing voice --------------------------------

enum class Setter {
    rate,
    offset,
    loops,
    loop_block,
    // Moves the offset to 3000 before setting the block, which puts the row's loop end of 1000
    // behind the play position.
    offset_and_loop_block,
    volume,
    obstruction,
    occlusion
};

// Lies outside the range of both int32_t and uint32_t, so it cannot be mistaken for a real
// expected value, not even IntMin.
constexpr int64_t ANY = std::numeric_limits<int64_t>::min(); // the implementer's choice
// Goes in the bits field, and is far from any bit count the rows use, including the negative one.
constexpr int32_t NO_DATA = -1000;                           // the voice never had data

struct SetterRow {
    const char* what;
    int32_t bits = 16; // of the voice's 5000 bytes of data, or NO_DATA
    Setter setter;
    // 64 bits wide so that one field can hold both negative arguments and unsigned ones such as
    // 0xFFFFFFFF; the test casts to the width each setter takes.
    int64_t a = 0; // the setter's integer argument(s)
    int64_t b = 0;
    int32_t loops = 0; // loop count set with a loop block
    float factor = 0;
    int64_t stored;  // the field the setter writes, as it reads back; ANY: not checked
    int64_t sent;    // what DirectSound receives (SetFrequency, SetVolume); ANY: nothing
    int reports = 1; // end reports over the run; 0 for a loop that outlasts it
};

// The stored loop starts fit adding half a sample's bytes, dividing by the sample size toward zero
// and multiplying back, all in wrapping 32 bits. With 2 bytes, -3 becomes -2, or 0xFFFFFFFE;
// IntMin + 1 halves to -1073741823 and doubles to 0x80000002; IntMax + 1 wraps to 0x80000000. With
// 3 bytes, 4 + 1 = 5 holds one sample, giving 3.
const SetterRow setter_rows[] = {
    {.what = "rate 0", .setter = Setter::rate, .a = 0, .stored = 0, .sent = 0},
    // Too fast to stream: kept for the getter, never sent (the fake's
    // frequency stays 0, none set).
    {.what = "rate -1", .setter = Setter::rate, .a = -1, .stored = 0xFFFFFFFF, .sent = 0},
    {.what = "a rate whose product with 2 bytes wraps to 0",
     .setter = Setter::rate,
     .a = IntMin,
     .stored = 0x80000000,
     .sent = 0},
    {.what = "rate 0 on 8-bit data",
     .bits = 8,
     .setter = Setter::rate,
     .a = 0,
     .stored = 0,
     .sent = 0},
    {.what = "offset at the length",
     .setter = Setter::offset,
     .a = 5000,
     .stored = 5000,
     .sent = ANY},
    {.what = "offset one past the length",
     .setter = Setter::offset,
     .a = 5001,
     .stored = 5001,
     .sent = ANY},
    {.what = "offset at the top of the range",
     .setter = Setter::offset,
     .a = 0xFFFFFFFF,
     .stored = 0xFFFFFFFF,
     .sent = ANY},
    {.what = "an odd offset into 16-bit data",
     .setter = Setter::offset,
     .a = 4999,
     .stored = 4999,
     .sent = ANY},
    {.what = "loop count 0 with no loop block: the whole data for ever",
     .setter = Setter::loops,
     .a = 0,
     .stored = 0,
     .sent = ANY},
    {.what = "loop count -1", .setter = Setter::loops, .a = -1, .stored = -1, .sent = ANY},
    {.what = "the lowest loop count: 2^31 passes",
     .bits = 8,
     .setter = Setter::loops,
     .a = IntMin,
     .stored = IntMin,
     .sent = ANY,
     .reports = 0},
    {.what = "an empty loop block played for ever",
     .setter = Setter::loop_block,
     .a = 0,
     .b = 0,
     .stored = 0,
     .sent = ANY},
    {.what = "an empty loop block inside the data",
     .setter = Setter::loop_block,
     .a = 1000,
     .b = 1000,
     .loops = 5,
     .stored = 1000,
     .sent = ANY},
    {.what = "a loop start past the loop end",
     .setter = Setter::loop_block,
     .a = 4000,
     .b = 1000,
     .loops = 3,
     .stored = 4000,
     .sent = ANY},
    {.what = "a loop start past the data, for ever",
     .setter = Setter::loop_block,
     .a = 6000,
     .b = 2000,
     .stored = 6000,
     .sent = ANY},
    {.what = "a loop start past the data, loop end at its end",
     .bits = 8,
     .setter = Setter::loop_block,
     .a = 9000,
     .b = LOOP_END_OF_DATA,
     .stored = 9000,
     .sent = ANY},
    {.what = "a negative loop start",
     .setter = Setter::loop_block,
     .a = -3,
     .b = 2000,
     .loops = 2,
     .stored = 0xFFFFFFFE,
     .sent = ANY},
    {.what = "the lowest loop start",
     .setter = Setter::loop_block,
     .a = IntMin,
     .b = 2000,
     .loops = 2,
     .stored = 0x80000002,
     .sent = ANY},
    {.what = "the highest loop start rounds past the signed range",
     .setter = Setter::loop_block,
     .a = IntMax,
     .b = 2000,
     .loops = 2,
     .stored = 0x80000000,
     .sent = ANY},
    {.what = "the lowest loop start with -1 bytes per sample",
     .bits = -8,
     .setter = Setter::loop_block,
     .a = IntMin,
     .b = 2000,
     .loops = 2,
     .stored = 0x80000000,
     .sent = ANY},
    {.what = "a loop start on 3-byte samples",
     .bits = 24,
     .setter = Setter::loop_block,
     .a = 4,
     .b = 3000,
     .loops = 2,
     .stored = 3,
     .sent = ANY},
    {.what = "a loop block before any data: no bytes per sample",
     .bits = NO_DATA,
     .setter = Setter::loop_block,
     .a = 3,
     .b = 100,
     .loops = 2,
     .stored = ANY,
     .sent = ANY},
    {.what = "a loop block on 0-bit data",
     .bits = 0,
     .setter = Setter::loop_block,
     .a = 3,
     .b = 100,
     .loops = 2,
     .stored = ANY,
     .sent = ANY},
    {.what = "a loop end before the offset",
     .setter = Setter::offset_and_loop_block,
     .a = 0,
     .b = 1000,
     .loops = 2,
     .stored = 0,
     .sent = ANY},
    {.what = "volume -5", .setter = Setter::volume, .a = -5, .stored = 0, .sent = -10000},
    {.what = "volume 200",
     .setter = Setter::volume,
     .a = 200,
     .stored = MAX_LINEAR_VOLUME,
     .sent = 0},
    {.what = "the lowest volume",
     .setter = Setter::volume,
     .a = IntMin,
     .stored = 0,
     .sent = -10000},
    {.what = "the highest volume",
     .setter = Setter::volume,
     .a = IntMax,
     .stored = MAX_LINEAR_VOLUME,
     .sent = 0},
    {.what = "obstruction NaN: not a number counts as loud",
     .setter = Setter::obstruction,
     .factor = NaN,
     .stored = ANY,
     .sent = 0},
    {.what = "obstruction +inf",
     .setter = Setter::obstruction,
     .factor = Inf,
     .stored = ANY,
     .sent = -10000},
    {.what = "obstruction -inf",
     .setter = Setter::obstruction,
     .factor = -Inf,
     .stored = ANY,
     .sent = 0},
    {.what = "obstruction 2",
     .setter = Setter::obstruction,
     .factor = 2.0f,
     .stored = ANY,
     .sent = -10000},
    {.what = "occlusion -1 doubles the volume",
     .setter = Setter::occlusion,
     .factor = -1.0f,
     .stored = ANY,
     .sent = 0},
    {.what = "occlusion 0.5",
     .setter = Setter::occlusion,
     .factor = 0.5f,
     .stored = ANY,
     .sent = -602},
    {.what = "occlusion 1e30",
     .setter = Setter::occlusion,
     .factor = 1e30f,
     .stored = ANY,
     .sent = -10000},
    {.what = "occlusion NaN",
     .bits = 8,
     .setter = Setter::occlusion,
     .factor = NaN,
     .stored = ANY,
     .sent = 0},
};

// Has to be in the same namespace as SetterRow, because googletest finds it by argument-dependent
// lookup and would otherwise print raw bytes.
void PrintTo(const SetterRow& row, std::ostream* os) {
    *os << row.what;
}

class PlaybackSetterTable : public BadInputTest, public ::testing::WithParamInterface<SetterRow> {};

// Sets one value on a voice in mid-play, checks what is stored and sent before any further tick,
// then plays on with that value in force. Streaming is where an out-of-range offset or loop block
// would do harm, so the run matters as much as the immediate checks.
TEST_P(PlaybackSetterTable, StoredSentAndPlayedSafely) {
    const SetterRow& row = GetParam();
    // Declared outside the branch below, since the voice goes on reading these bytes until it is
    // bound to other data. The info may go out of scope as soon as set_data returns.
    Data data(5000);
    if (row.bits != NO_DATA) {
        SAMPLE_INFO info = info_for(data, row.bits);
        ASSERT_EQ(entries.set_data(voice, &info), 1);
        entries.set_end_callback(5, voice, report);
        entries.start(voice);
        ASSERT_EQ(voice->status.load(), STATUS_PLAYING);
        // Three ticks move the cursor 15,000 bytes, less than one buffer half of 16,384, so the
        // setter meets a voice whose playing is under way.
        play_ticks(voice, 3);
    }
    fake::FakeBuffer* buffer = fake::buffer_of(voice->buffer.load());
    const int errors_before = fake::host().error_calls;
    // Counted right before the setter, so the log comparison below leaves out the calls made by
    // starting and streaming.
    const size_t calls_before = fake::world().log.size();

    switch (row.setter) {
    case Setter::rate:
        entries.set_playback_rate(voice, static_cast<int32_t>(row.a));
        EXPECT_EQ(voice->playback_rate.load(), static_cast<uint32_t>(row.stored)) << row.what;
        ASSERT_NE(buffer, nullptr);
        // DirectSound keeps 0 for the row's rate of 0 as well as for rates too fast to send, so
        // the stored value above is what tells these rows apart.
        EXPECT_EQ(buffer->frequency, static_cast<DWORD>(row.sent)) << row.what;
        break;
    case Setter::offset:
        entries.set_offset(voice, static_cast<uint32_t>(row.a));
        // The offset is kept as given, without clamping: 5001 reads back as 5001 for 5000 bytes of
        // data. Staying inside the data is therefore up to the refill.
        EXPECT_EQ(voice->offset.load(), static_cast<uint32_t>(row.stored)) << row.what;
        break;
    case Setter::loops:
        entries.set_loop_count(voice, static_cast<int32_t>(row.a));
        EXPECT_EQ(voice->loop_count.load(), static_cast<int32_t>(row.stored)) << row.what;
        break;
    case Setter::offset_and_loop_block:
        entries.set_offset(voice, 3000);
        [[fallthrough]];
    case Setter::loop_block:
        // Rows that leave loops out pass 0 here, which asks for endless looping.
        entries.set_loop_count(voice, row.loops);
        entries.set_loop_block(voice, static_cast<int32_t>(row.a), static_cast<uint32_t>(row.b));
        // Samples of 0 bytes give no unit to round the start to, so those rows fix no value and
        // ask only that the call returns and the voice stays usable.
        if (row.stored != ANY) {
            EXPECT_EQ(voice->loop_start.load(), static_cast<uint32_t>(row.stored)) << row.what;
        }
        // Unlike the start, the loop end is stored without rounding, so it is compared in every
        // row.
        EXPECT_EQ(voice->loop_end.load(), static_cast<uint32_t>(row.b)) << row.what;
        break;
    case Setter::volume:
        entries.set_volume(voice, static_cast<int32_t>(row.a));
        EXPECT_EQ(voice->volume.load(), static_cast<int32_t>(row.stored)) << row.what;
        ASSERT_NE(buffer, nullptr);
        // DirectSound counts volume in hundredths of a decibel, from 0 for full down to -10000 for
        // silence. Out-of-range input is clamped before it is stored, so -5 is kept as 0 and sent
        // as -10000.
        EXPECT_EQ(buffer->volume, static_cast<LONG>(row.sent)) << row.what;
        break;
    case Setter::obstruction:
    case Setter::occlusion: {
        // Both factors follow the same rules, so one branch serves them, picking the setter and
        // the getter by the same flag to keep the pair matched.
        const bool obstructs = row.setter == Setter::obstruction;
        (obstructs ? entries.set_obstruction : entries.set_occlusion)(voice, row.factor);
        const float stored = (obstructs ? entries.obstruction : entries.occlusion)(voice);
        if (std::isnan(row.factor)) {
            EXPECT_TRUE(std::isnan(stored)) << row.what;
        } else {
            // The factor reads back unclamped, even 1e30 or infinity; only the volume derived from
            // it is limited.
            EXPECT_EQ(stored, row.factor) << row.what;
        }
        ASSERT_NE(buffer, nullptr);
        // Half the loudness is 2000 * log10(0.5), about -602. An occlusion of -1 would double it,
        // but DirectSound has nothing above 0, so 0 is sent.
        EXPECT_EQ(buffer->volume, static_cast<LONG>(row.sent)) << row.what;
        break;
    }
    }
    EXPECT_EQ(fake::host().error_calls, errors_before) << row.what << ": setters report nothing";
    if (row.sent == ANY) {
        EXPECT_EQ(fake::world().log.size(), calls_before) << row.what << ": nothing sent";
    }

    // The voice plays on from whatever it was given: every refill stays inside
    // the data and comes back, and its end is reported exactly once.
    play_ticks(voice, 60);
    // Steps of 16,000 bytes come close to a whole half of 16,384 without exceeding it, so a tick
    // crosses at most one boundary between halves while the refill has the least room.
    play_ticks(voice, 20, 16000);
    // Without data no callback was installed and nothing can end, so no report is expected.
    // Elsewhere the row's count must hold over all 80 ticks, which would also expose a repeated
    // report.
    EXPECT_EQ(static_cast<int>(reported.size()), row.bits == NO_DATA ? 0 : row.reports) << row.what;
    EXPECT_EQ(voice->busy.load(), 0) << row.what;
    // Starts again with the row's value still set, so the bad offset or loop block is also met
    // from the beginning of a run. The end call then cuts off a loop that would outlast the test.
    entries.start(voice);
    play_ticks(voice, 10);
    entries.end(voice);
    // Any reports from the restart are cleared in there, so only the good data's own end is
    // counted.
    expect_voice_recovers(voice);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaybackSetterTable, ::testing::ValuesIn(setter_rows));

} // namespace
