// What the host may hand the data binding and the playback setters that it
// should not: each row an input, the result, the message and the voice it
// leaves. No row may crash, leave a counter or lock taken, or leave a voice
// that cannot be given good data and played to its end afterwards.

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/motion.h"
#include "engine/play.h"
#include "engine/provider.h"
#include "engine/slots.h"
#include "engine/stream.h"
#include "engine/volume.h"
#include "entries/activation.h"
#include "entries/auto_update.h"
#include "entries/cone.h"
#include "entries/distances.h"
#include "entries/end_callback.h"
#include "entries/listener.h"
#include "entries/playback.h"
#include "entries/sample_data.h"
#include "entries/sample_handles.h"
#include "entries/vectors.h"
#include "entries/volume.h"
#include "tests/support/provider_fixture.h"

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();

int end_reports = 0;
void HOST_CALL count_end(uint32_t) {
    ++end_reports;
}

// Host data of exactly its length, so that a read past it is an ASan report.
struct Data {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t length;
    explicit Data(uint32_t n) : bytes(new uint8_t[n == 0 ? 1 : n]), length(n) {
        for (uint32_t i = 0; i < n; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 3u + 1u);
        }
    }
};

class BadInputTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        end_reports = 0;
        activate = audio<decltype(&Y3D_activate)>("Y3D_activate");
        allocate = audio<decltype(&Y3D_allocate_3D_sample_handle)>("Y3D_allocate_3D_sample_handle");
        release = audio<decltype(&Y3D_release_3D_sample_handle)>("Y3D_release_3D_sample_handle");
        set_data = audio<decltype(&Y3D_set_3D_sample_data)>("Y3D_set_3D_sample_data");
        start = audio<decltype(&Y3D_start_3D_sample)>("Y3D_start_3D_sample");
        end = audio<decltype(&Y3D_end_3D_sample)>("Y3D_end_3D_sample");
        status = audio<decltype(&Y3D_3D_sample_status)>("Y3D_3D_sample_status");
        length = audio<decltype(&Y3D_3D_sample_length)>("Y3D_3D_sample_length");
        rate = audio<decltype(&Y3D_3D_sample_playback_rate)>("Y3D_3D_sample_playback_rate");
        set_eos = sample_services<decltype(&Y3D_set_3D_EOS)>("Y3D_set_3D_EOS");
        ASSERT_EQ(activate(1), 0);
        voice = allocate();
        ASSERT_NE(voice, nullptr);
    }

    void TearDown() override {
        if (provider_state.activated != 0) {
            EXPECT_EQ(activate(0), 0);
            // Deactivation gives back everything the provider obtained, once.
            EXPECT_EQ(fake::world().not_released_once(), std::vector<std::string>{});
        }
        for (const SAMPLE3D& s : slot_table) {
            EXPECT_EQ(s.busy.load(), 0);
        }
        ProviderTest::TearDown();
    }

    uint32_t stream_timer() const {
        const auto& timers = fake::host().timers;
        for (size_t i = timers.size(); i-- > 0;) {
            if (timers[i].frequency == 20 && timers[i].started && !timers[i].released) {
                return static_cast<uint32_t>(i + 1);
            }
        }
        return 0;
    }

    // Lets the voice's buffer play for a number of ticks: the clock moves on,
    // its cursor advances, the streaming service runs.
    void play_ticks(SAMPLE3D* s, int ticks, uint32_t step = 5000) {
        for (int t = 0; t < ticks; ++t) {
            fake::host().now_ms += 50;
            if (fake::FakeBuffer* b = fake::buffer_of(s->buffer.load())) {
                if (b->playing) {
                    b->play_cursor = (b->play_cursor + step) % VOICE_BUFFER_BYTES;
                }
            }
            fake::fire_timer(stream_timer());
        }
    }

    SAMPLE_INFO info_for(const Data& d, int32_t bits = 16, uint32_t sample_rate = 22050) {
        return SAMPLE_INFO{SAMPLE_FORMAT_PCM, d.bytes.get(), d.length, sample_rate, bits, 1};
    }

    // The voice is still whole: good data binds, plays and reports its end
    // exactly once.
    void expect_voice_recovers(SAMPLE3D* s) {
        Data good(6000);
        SAMPLE_INFO info = info_for(good);
        ASSERT_EQ(set_data(s, &info), 1);
        set_eos(7, s, count_end);
        end_reports = 0;
        start(s);
        ASSERT_EQ(s->status.load(), STATUS_PLAYING);
        play_ticks(s, 40);
        EXPECT_EQ(end_reports, 1);
        EXPECT_EQ(s->status.load(), STATUS_DONE);
        EXPECT_EQ(s->busy.load(), 0);
    }

    decltype(&Y3D_activate) activate = nullptr;
    decltype(&Y3D_allocate_3D_sample_handle) allocate = nullptr;
    decltype(&Y3D_release_3D_sample_handle) release = nullptr;
    decltype(&Y3D_set_3D_sample_data) set_data = nullptr;
    decltype(&Y3D_start_3D_sample) start = nullptr;
    decltype(&Y3D_end_3D_sample) end = nullptr;
    decltype(&Y3D_3D_sample_status) status = nullptr;
    decltype(&Y3D_3D_sample_length) length = nullptr;
    decltype(&Y3D_3D_sample_playback_rate) rate = nullptr;
    decltype(&Y3D_set_3D_EOS) set_eos = nullptr;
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
    for (SAMPLE3D* s = allocate(); s != playing; s = allocate()) {
        ASSERT_NE(s, nullptr);
    }
    ASSERT_EQ(set_data(playing, &info), 1);
    start(playing);
    ASSERT_EQ(playing->status.load(), STATUS_PLAYING);

    SAMPLE3D host_record{};
    host_record.status.store(STATUS_DONE);
    const auto inside = [](SAMPLE3D* slot, size_t bytes) {
        return reinterpret_cast<SAMPLE3D*>(reinterpret_cast<uint8_t*>(slot) + bytes);
    };
    const auto listener = audio<decltype(&Y3D_3D_open_listener)>("Y3D_3D_open_listener")();
    const struct {
        const char* what;
        SAMPLE3D* handle;
        bool a_3d_object; // the 3D entries read the kind of any other record
    } handles[] = {
        {"null", nullptr, true},
        {"the listener", reinterpret_cast<SAMPLE3D*>(listener), false},
        {"4 bytes into a playing voice", inside(playing, 4), true},
        {"halfway into a voice", inside(playing, sizeof(SAMPLE3D) / 2), true},
        {"a record of the host's", &host_record, true},
        {"past the last slot", inside(&slot_table[MAX_SLOTS - 1], sizeof(SAMPLE3D)), false},
    };

    std::vector<uint8_t> table_before(sizeof slot_table);
    std::memcpy(table_before.data(), slot_table, sizeof slot_table);
    const SAMPLE3D record_before = host_record;
    const int32_t listener_kind = listener->kind.load();
    fake::world().clear_log();

    for (const auto& h : handles) {
        SCOPED_TRACE(h.what);
        SAMPLE3D* v = h.handle;
        audio<decltype(&Y3D_set_3D_sample_volume)>("Y3D_set_3D_sample_volume")(v, 10);
        audio<decltype(&Y3D_set_3D_sample_playback_rate)>("Y3D_set_3D_sample_playback_rate")(v,
                                                                                             8000);
        audio<decltype(&Y3D_set_3D_sample_offset)>("Y3D_set_3D_sample_offset")(v, 3);
        audio<decltype(&Y3D_set_3D_sample_loop_count)>("Y3D_set_3D_sample_loop_count")(v, 0);
        audio<decltype(&Y3D_set_3D_sample_loop_block)>("Y3D_set_3D_sample_loop_block")(v, 2, 9);
        audio<decltype(&Y3D_set_3D_sample_distances)>("Y3D_set_3D_sample_distances")(v, 9.0f, 1.0f);
        sample_services<decltype(&Y3D_set_3D_sample_obstruction)>("Y3D_set_3D_sample_obstruction")(
            v, 0.5f);
        sample_services<decltype(&Y3D_set_3D_sample_occlusion)>("Y3D_set_3D_sample_occlusion")(
            v, 0.5f);
        sample_services<decltype(&Y3D_set_3D_sample_cone)>("Y3D_set_3D_sample_cone")(v, 1.0f, 2.0f,
                                                                                     3);
        EXPECT_EQ(set_data(v, &info), 0);
        EXPECT_EQ(set_eos(9, v, count_end), nullptr);
        start(v);
        audio<decltype(&Y3D_stop_3D_sample)>("Y3D_stop_3D_sample")(v);
        audio<decltype(&Y3D_resume_3D_sample)>("Y3D_resume_3D_sample")(v);
        end(v);
        release(v);
        // The 3D entries dispatch on the record's kind; a voice's kind on a
        // record that is no slot is no voice either.
        if (h.a_3d_object) {
            OBJECT3D* object = reinterpret_cast<OBJECT3D*>(v);
            audio<decltype(&Y3D_set_3D_position)>("Y3D_set_3D_position")(object, 1, 2, 3);
            audio<decltype(&Y3D_set_3D_velocity_vector)>("Y3D_set_3D_velocity_vector")(object, 1, 2,
                                                                                       3);
            audio<decltype(&Y3D_set_3D_orientation)>("Y3D_set_3D_orientation")(object, 1, 0, 0, 0,
                                                                               0, 1);
            audio<decltype(&Y3D_3D_auto_update_position)>("Y3D_3D_auto_update_position")(object, 1);
            float x = 7.0f, y = 7.0f, z = 7.0f;
            audio<decltype(&Y3D_3D_position)>("Y3D_3D_position")(object, &x, &y, &z);
            EXPECT_EQ(x, 7.0f);
        }

        EXPECT_EQ(status(v), STATUS_FREE);
        EXPECT_EQ(length(v), 0u);
        EXPECT_EQ(rate(v), 0u);
        EXPECT_EQ(audio<decltype(&Y3D_3D_sample_volume)>("Y3D_3D_sample_volume")(v), 0);
        EXPECT_EQ(audio<decltype(&Y3D_3D_sample_offset)>("Y3D_3D_sample_offset")(v), 0u);
        EXPECT_EQ(audio<decltype(&Y3D_3D_sample_loop_count)>("Y3D_3D_sample_loop_count")(v), 0);
        EXPECT_EQ(
            sample_services<decltype(&Y3D_3D_sample_obstruction)>("Y3D_3D_sample_obstruction")(v),
            0.0f);
        EXPECT_EQ(sample_services<decltype(&Y3D_3D_sample_occlusion)>("Y3D_3D_sample_occlusion")(v),
                  0.0f);
        float a = 5.0f, b = 6.0f;
        int32_t c = 7;
        audio<decltype(&Y3D_3D_sample_distances)>("Y3D_3D_sample_distances")(v, &a, &b);
        sample_services<decltype(&Y3D_3D_sample_cone)>("Y3D_3D_sample_cone")(v, &a, &b, &c);
        EXPECT_EQ(a, 5.0f);
        EXPECT_EQ(b, 6.0f);
        EXPECT_EQ(c, 7);

        EXPECT_EQ(0, std::memcmp(table_before.data(), slot_table, sizeof slot_table))
            << "a slot changed";
        EXPECT_EQ(0, std::memcmp(&record_before, &host_record, sizeof host_record));
        EXPECT_EQ(listener->kind.load(), listener_kind);
        EXPECT_EQ(fake::world().texts(), std::vector<std::string>{});
    }
    EXPECT_EQ(audio<decltype(&Y3D_active_3D_sample_count)>("Y3D_active_3D_sample_count")(), 1);
}

// ---- data binding ----------------------------------------------------------

enum class Fault { none, create_fails, create_gives_nothing, query_fails, query_gives_nothing };
enum class Handle { voice, released, null };
// refused: the voice keeps nothing of the host's data and no buffer.
enum class After { unchanged, refused, bound };

struct DataRow {
    const char* what;
    int32_t format;
    int32_t channels;
    int32_t bits;
    uint32_t rate;
    uint32_t length;
    bool null_data;
    Fault fault;
    Handle handle;
    int32_t result;
    const char* message; // null: no message
    After after;
    int32_t bytes_per_sample; // when bound
    bool null_info = false;
};

const DataRow data_rows[] = {
    {"format 0", 0, 1, 16, 22050, 3000, false, Fault::none, Handle::voice, 0, "Not linear PCM data",
     After::unchanged, 0},
    {"format 2 with 2 channels: the format is judged first", 2, 2, 16, 22050, 3000, false,
     Fault::none, Handle::voice, 0, "Not linear PCM data", After::unchanged, 0},
    {"format -1", -1, 1, 8, 22050, 3000, false, Fault::none, Handle::voice, 0,
     "Not linear PCM data", After::unchanged, 0},
    {"2 channels", 1, 2, 16, 22050, 3000, false, Fault::none, Handle::voice, 0, "Not monaural data",
     After::unchanged, 0},
    {"0 channels", 1, 0, 16, 22050, 3000, false, Fault::none, Handle::voice, 0, "Not monaural data",
     After::unchanged, 0},
    {"-1 channels", 1, -1, 16, 22050, 3000, false, Fault::none, Handle::voice, 0,
     "Not monaural data", After::unchanged, 0},
    {"DirectSound refuses the buffer", 1, 1, 16, 11025, 3000, false, Fault::create_fails,
     Handle::voice, 0, "Could not create secondary DS buffer", After::refused, 2},
    {"DirectSound answers success without a buffer", 1, 1, 16, 11025, 3000, false,
     Fault::create_gives_nothing, Handle::voice, 0, "Could not create secondary DS buffer",
     After::refused, 2},
    {"the buffer has no 3D interface", 1, 1, 8, 11025, 3000, false, Fault::query_fails,
     Handle::voice, 0, "Could not obtain IDirectSound3DBuffer interface", After::refused, 1},
    {"success without a 3D interface", 1, 1, 8, 11025, 3000, false, Fault::query_gives_nothing,
     Handle::voice, 0, "Could not obtain IDirectSound3DBuffer interface", After::refused, 1},
    {"no sample info", 1, 1, 16, 22050, 3000, false, Fault::none, Handle::voice, 0,
     "Null sample info", After::unchanged, 0, true},
    {"a released handle", 1, 1, 16, 22050, 3000, false, Fault::none, Handle::released, 0, nullptr,
     After::unchanged, 0},
    {"a null handle", 1, 1, 16, 22050, 3000, false, Fault::none, Handle::null, 0, nullptr,
     After::unchanged, 0},
    {"a length without data", 1, 1, 16, 22050, 3000, true, Fault::none, Handle::voice, 1, nullptr,
     After::bound, 2},
    {"no bytes", 1, 1, 16, 22050, 0, false, Fault::none, Handle::voice, 1, nullptr, After::bound,
     2},
    {"one byte of 16-bit data", 1, 1, 16, 22050, 1, false, Fault::none, Handle::voice, 1, nullptr,
     After::bound, 2},
    {"0 bits: no whole byte per sample", 1, 1, 0, 22050, 3000, false, Fault::none, Handle::voice, 1,
     nullptr, After::bound, 0},
    {"4 bits", 1, 1, 4, 22050, 3000, false, Fault::none, Handle::voice, 1, nullptr, After::bound,
     0},
    {"24 bits", 1, 1, 24, 22050, 3001, false, Fault::none, Handle::voice, 1, nullptr, After::bound,
     3},
    {"-8 bits", 1, 1, -8, 22050, 3000, false, Fault::none, Handle::voice, 1, nullptr, After::bound,
     -1},
    {"the largest bit count", 1, 1, IntMax, 22050, 3000, false, Fault::none, Handle::voice, 1,
     nullptr, After::bound, IntMax / 8},
    {"the lowest rate", 1, 1, 16, 100, 3000, false, Fault::none, Handle::voice, 1, nullptr,
     After::bound, 2},
    {"the highest rate", 1, 1, 8, 200000, 3000, false, Fault::none, Handle::voice, 1, nullptr,
     After::bound, 1},
    {"rate 0", 1, 1, 16, 0, 3000, false, Fault::none, Handle::voice, 0,
     "Sample rate outside 100 to 200000 Hz", After::unchanged, 0},
    {"rate 99", 1, 1, 16, 99, 3000, false, Fault::none, Handle::voice, 0,
     "Sample rate outside 100 to 200000 Hz", After::unchanged, 0},
    {"rate 200001", 1, 1, 16, 200001, 3000, false, Fault::none, Handle::voice, 0,
     "Sample rate outside 100 to 200000 Hz", After::unchanged, 0},
    {"a rate a mixer divides by zero with", 1, 1, 16, 0x7FFFFFFFu, 3000, false, Fault::none,
     Handle::voice, 0, "Sample rate outside 100 to 200000 Hz", After::unchanged, 0},
    {"the largest rate", 1, 1, 8, 0xFFFFFFFFu, 3000, false, Fault::none, Handle::voice, 0,
     "Sample rate outside 100 to 200000 Hz", After::unchanged, 0},
};

class DataBindingTable : public BadInputTest, public ::testing::WithParamInterface<DataRow> {};

TEST_P(DataBindingTable, ResultMessageAndVoice) {
    const DataRow& row = GetParam();
    // A voice that already has data, a buffer and an end callback.
    Data previous(5000);
    SAMPLE_INFO previous_info = info_for(previous);
    ASSERT_EQ(set_data(voice, &previous_info), 1);
    set_eos(3, voice, count_end);
    IDirectSoundBuffer* previous_buffer = voice->buffer.load();

    SAMPLE3D* target = voice;
    if (row.handle == Handle::released) {
        release(voice);
    } else if (row.handle == Handle::null) {
        target = nullptr;
    }
    if (row.fault == Fault::create_fails) {
        fake::world().ds->script["CreateSoundBuffer"].push_back(static_cast<HRESULT>(0x80004005u));
    }
    if (row.fault == Fault::create_gives_nothing) {
        fake::world().ds->empty_creations = 1;
    }
    Data data(row.length);
    SAMPLE_INFO info{row.format, row.null_data ? nullptr : data.bytes.get(),
                     row.length, row.rate,
                     row.bits,   row.channels};
    const SAMPLE3D before = *voice;
    const int errors_before = fake::host().error_calls;

    if (row.fault == Fault::query_fails) {
        fake::world().ds->new_buffer_script["QueryInterface"].push_back(
            static_cast<HRESULT>(0x80004002u));
    }
    if (row.fault == Fault::query_gives_nothing) {
        fake::world().ds->new_buffer_empty_queries = 1;
    }
    const size_t calls_before = fake::world().log.size();
    const int32_t result = set_data(target, row.null_info ? nullptr : &info);

    EXPECT_EQ(result, row.result) << row.what;
    if (row.message == nullptr) {
        EXPECT_EQ(fake::host().error_calls, errors_before) << row.what;
    } else {
        EXPECT_EQ(fake::host().last_error, row.message) << row.what;
    }
    EXPECT_EQ(voice->busy.load(), 0) << row.what;

    switch (row.after) {
    case After::unchanged:
        EXPECT_EQ(0, std::memcmp(&before, voice, sizeof before)) << row.what;
        if (row.handle == Handle::voice) {
            EXPECT_EQ(fake::world().log.size(), calls_before) << row.what << ": called DirectSound";
        }
        break;
    case After::refused:
        EXPECT_EQ(voice->status.load(), STATUS_DONE) << row.what;
        EXPECT_EQ(voice->data.load(), nullptr) << row.what;
        EXPECT_EQ(length(voice), 0u) << row.what;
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
        EXPECT_EQ(length(voice), row.length) << row.what;
        EXPECT_EQ(rate(voice), row.rate) << row.what;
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
    const bool kept_previous = row.after == After::unchanged && row.handle != Handle::released;
    set_eos(3, voice, count_end);
    start(voice);
    if (!playable && !kept_previous) {
        EXPECT_NE(voice->status.load(), STATUS_PLAYING) << row.what << ": started without data";
    }
    play_ticks(voice, 40);
    EXPECT_EQ(end_reports, playable || kept_previous ? 1 : 0) << row.what;
    end(voice);
    if (row.handle == Handle::released) {
        voice = allocate();
        ASSERT_NE(voice, nullptr);
    }
    expect_voice_recovers(voice);
}

INSTANTIATE_TEST_SUITE_P(Rows, DataBindingTable, ::testing::ValuesIn(data_rows));

TEST_F(BadInputTest, BindingWhileInactiveIsRefusedAndCallsNothing) {
    // After a deactivation voices can still be allocated, but there is no
    // listener to commit their defaults through.
    ASSERT_EQ(activate(0), 0);
    SAMPLE3D* late = allocate();
    ASSERT_NE(late, nullptr);
    const SAMPLE3D before = *late;
    fake::world().clear_log();
    Data data(3000);
    SAMPLE_INFO info = info_for(data);
    EXPECT_EQ(set_data(late, &info), 0);
    EXPECT_EQ(fake::host().last_error, "Y3D provider not activated");
    EXPECT_EQ(0, std::memcmp(&before, late, sizeof before));
    EXPECT_TRUE(fake::world().log.empty());
    start(late);
    EXPECT_EQ(late->status.load(), STATUS_DONE);
    EXPECT_EQ(late->buffer.load(), nullptr);
}

// ---- playback setters on a playing voice --------------------------------

enum class Setter {
    rate,
    offset,
    loops,
    loop_block,
    offset_and_loop_block,
    volume,
    obstruction,
    occlusion
};

constexpr int64_t ANY = std::numeric_limits<int64_t>::min(); // the implementer's choice
constexpr int32_t NO_DATA = -1000;                           // the voice never had data

struct SetterRow {
    const char* what;
    int32_t bits; // of the voice's 5000 bytes of data, or NO_DATA
    Setter setter;
    int64_t a; // the setter's integer argument(s)
    int64_t b;
    int32_t loops; // loop count set with a loop block
    float factor;
    int64_t stored;  // the field the setter writes, as it reads back; ANY: not checked
    int64_t sent;    // what DirectSound receives (SetFrequency, SetVolume); ANY: nothing
    int reports = 1; // end reports over the run; 0 for a loop that outlasts it
};

const SetterRow setter_rows[] = {
    {"rate 0", 16, Setter::rate, 0, 0, 0, 0, 0, 0},
    {"rate -1", 16, Setter::rate, -1, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
    {"a rate whose product with 2 bytes wraps to 0", 16, Setter::rate, IntMin, 0, 0, 0, 0x80000000,
     0x80000000},
    {"rate 0 on 8-bit data", 8, Setter::rate, 0, 0, 0, 0, 0, 0},
    {"offset at the length", 16, Setter::offset, 5000, 0, 0, 0, 5000, ANY},
    {"offset one past the length", 16, Setter::offset, 5001, 0, 0, 0, 5001, ANY},
    {"offset at the top of the range", 16, Setter::offset, 0xFFFFFFFF, 0, 0, 0, 0xFFFFFFFF, ANY},
    {"an odd offset into 16-bit data", 16, Setter::offset, 4999, 0, 0, 0, 4999, ANY},
    {"loop count 0 with no loop block: the whole data for ever", 16, Setter::loops, 0, 0, 0, 0, 0,
     ANY},
    {"loop count -1", 16, Setter::loops, -1, 0, 0, 0, -1, ANY},
    {"the lowest loop count: 2^31 passes", 8, Setter::loops, IntMin, 0, 0, 0, IntMin, ANY, 0},
    {"an empty loop block played for ever", 16, Setter::loop_block, 0, 0, 0, 0, 0, ANY},
    {"an empty loop block inside the data", 16, Setter::loop_block, 1000, 1000, 5, 0, 1000, ANY},
    {"a loop start past the loop end", 16, Setter::loop_block, 4000, 1000, 3, 0, 4000, ANY},
    {"a loop start past the data, for ever", 16, Setter::loop_block, 6000, 2000, 0, 0, 6000, ANY},
    {"a loop start past the data, loop end at its end", 8, Setter::loop_block, 9000, 0xFFFFFFFF, 0,
     0, 9000, ANY},
    {"a negative loop start", 16, Setter::loop_block, -3, 2000, 2, 0, 0xFFFFFFFE, ANY},
    {"the lowest loop start", 16, Setter::loop_block, IntMin, 2000, 2, 0, 0x80000002, ANY},
    {"the highest loop start rounds past the signed range", 16, Setter::loop_block, IntMax, 2000, 2,
     0, 0x80000000, ANY},
    {"the lowest loop start with -1 bytes per sample", -8, Setter::loop_block, IntMin, 2000, 2, 0,
     0x80000000, ANY},
    {"a loop start on 3-byte samples", 24, Setter::loop_block, 4, 3000, 2, 0, 3, ANY},
    {"a loop block before any data: no bytes per sample", NO_DATA, Setter::loop_block, 3, 100, 2, 0,
     ANY, ANY},
    {"a loop block on 0-bit data", 0, Setter::loop_block, 3, 100, 2, 0, ANY, ANY},
    {"a loop end before the offset", 16, Setter::offset_and_loop_block, 0, 1000, 2, 0, 0, ANY},
    {"volume -5", 16, Setter::volume, -5, 0, 0, 0, 0, -10000},
    {"volume 200", 16, Setter::volume, 200, 0, 0, 0, 127, 0},
    {"the lowest volume", 16, Setter::volume, IntMin, 0, 0, 0, 0, -10000},
    {"the highest volume", 16, Setter::volume, IntMax, 0, 0, 0, 127, 0},
    {"obstruction NaN: not a number counts as loud", 16, Setter::obstruction, 0, 0, 0, NaN, ANY, 0},
    {"obstruction +inf", 16, Setter::obstruction, 0, 0, 0, Inf, ANY, -10000},
    {"obstruction -inf", 16, Setter::obstruction, 0, 0, 0, -Inf, ANY, 0},
    {"obstruction 2", 16, Setter::obstruction, 0, 0, 0, 2.0f, ANY, -10000},
    {"occlusion -1 doubles the volume", 16, Setter::occlusion, 0, 0, 0, -1.0f, ANY, 0},
    {"occlusion 0.5", 16, Setter::occlusion, 0, 0, 0, 0.5f, ANY, -602},
    {"occlusion 1e30", 16, Setter::occlusion, 0, 0, 0, 1e30f, ANY, -10000},
    {"occlusion NaN", 8, Setter::occlusion, 0, 0, 0, NaN, ANY, 0},
};

class PlaybackSetterTable : public BadInputTest, public ::testing::WithParamInterface<SetterRow> {};

TEST_P(PlaybackSetterTable, StoredSentAndPlayedSafely) {
    const SetterRow& row = GetParam();
    auto set_rate =
        audio<decltype(&Y3D_set_3D_sample_playback_rate)>("Y3D_set_3D_sample_playback_rate");
    auto set_offset = audio<decltype(&Y3D_set_3D_sample_offset)>("Y3D_set_3D_sample_offset");
    auto set_loops = audio<decltype(&Y3D_set_3D_sample_loop_count)>("Y3D_set_3D_sample_loop_count");
    auto set_block = audio<decltype(&Y3D_set_3D_sample_loop_block)>("Y3D_set_3D_sample_loop_block");
    auto set_volume = audio<decltype(&Y3D_set_3D_sample_volume)>("Y3D_set_3D_sample_volume");
    auto set_obstruction =
        sample_services<decltype(&Y3D_set_3D_sample_obstruction)>("Y3D_set_3D_sample_obstruction");
    auto set_occlusion =
        sample_services<decltype(&Y3D_set_3D_sample_occlusion)>("Y3D_set_3D_sample_occlusion");
    auto obstruction =
        sample_services<decltype(&Y3D_3D_sample_obstruction)>("Y3D_3D_sample_obstruction");
    auto occlusion = sample_services<decltype(&Y3D_3D_sample_occlusion)>("Y3D_3D_sample_occlusion");

    Data data(5000);
    if (row.bits != NO_DATA) {
        SAMPLE_INFO info = info_for(data, row.bits);
        ASSERT_EQ(set_data(voice, &info), 1);
        set_eos(5, voice, count_end);
        start(voice);
        ASSERT_EQ(voice->status.load(), STATUS_PLAYING);
        play_ticks(voice, 3);
    }
    fake::FakeBuffer* buffer = fake::buffer_of(voice->buffer.load());
    const int errors_before = fake::host().error_calls;
    const size_t calls_before = fake::world().log.size();

    switch (row.setter) {
    case Setter::rate:
        set_rate(voice, static_cast<int32_t>(row.a));
        EXPECT_EQ(voice->playback_rate.load(), static_cast<uint32_t>(row.stored)) << row.what;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->frequency, static_cast<DWORD>(row.sent)) << row.what;
        break;
    case Setter::offset:
        set_offset(voice, static_cast<uint32_t>(row.a));
        EXPECT_EQ(voice->offset.load(), static_cast<uint32_t>(row.stored)) << row.what;
        break;
    case Setter::loops:
        set_loops(voice, static_cast<int32_t>(row.a));
        EXPECT_EQ(voice->loop_count.load(), static_cast<int32_t>(row.stored)) << row.what;
        break;
    case Setter::offset_and_loop_block:
        set_offset(voice, 3000);
        [[fallthrough]];
    case Setter::loop_block:
        set_loops(voice, row.loops);
        set_block(voice, static_cast<int32_t>(row.a), static_cast<uint32_t>(row.b));
        if (row.stored != ANY) {
            EXPECT_EQ(voice->loop_start.load(), static_cast<uint32_t>(row.stored)) << row.what;
        }
        EXPECT_EQ(voice->loop_end.load(), static_cast<uint32_t>(row.b)) << row.what;
        break;
    case Setter::volume:
        set_volume(voice, static_cast<int32_t>(row.a));
        EXPECT_EQ(voice->volume.load(), static_cast<int32_t>(row.stored)) << row.what;
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(buffer->volume, static_cast<LONG>(row.sent)) << row.what;
        break;
    case Setter::obstruction:
    case Setter::occlusion: {
        const bool obstructs = row.setter == Setter::obstruction;
        (obstructs ? set_obstruction : set_occlusion)(voice, row.factor);
        const float stored = (obstructs ? obstruction : occlusion)(voice);
        if (std::isnan(row.factor)) {
            EXPECT_TRUE(std::isnan(stored)) << row.what;
        } else {
            EXPECT_EQ(stored, row.factor) << row.what;
        }
        ASSERT_NE(buffer, nullptr);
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
    play_ticks(voice, 20, 16000);
    EXPECT_EQ(end_reports, row.bits == NO_DATA ? 0 : row.reports) << row.what;
    EXPECT_EQ(voice->busy.load(), 0) << row.what;
    start(voice);
    play_ticks(voice, 10);
    end(voice);
    expect_voice_recovers(voice);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlaybackSetterTable, ::testing::ValuesIn(setter_rows));

} // namespace
