// Binding the provider to the host's DirectSound output and unbinding it.

#include <cstring>
#include <string>
#include <vector>

#include "engine/provider.h"
#include "engine/slots.h"
#include "entries/dll_main.h"
#include "entries/sample_data.h"
#include "entries/tables.h"
#include "tests/support/provider_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Both values have the top bit set, so as a signed HRESULT they are negative, which is how COM
// marks a failure.
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DSERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);

// SetUp leaves the provider attached but inactive, so each test makes the activation it wants to
// observe. A test that compares events clears the logs after its preparation, since activating and
// starting voices leave entries there too.
class ActivationTest : public ProviderTest {
  protected:
    uintptr_t max_samples() const {
        return entries.query_attribute(ATTRIBUTE_MAX_SAMPLES);
    }

    // The timeline without the host lock, for the steps whose own lock
    // brackets are not the point.
    static Texts events_without_locks() {
        Texts out;
        for (const auto& e : fake::host().timeline) {
            if (e != "lock" && e != "unlock") {
                out.push_back(e);
            }
        }
        return out;
    }

    // Checks what every test ends with, then starts again from a fresh load.
    void fresh_provider() {
        // Calls the fixture's hooks by hand so that each row of a table gets a load of its own.
        // TearDown has to come first, because SetUp resets the counters it checks. Faults and
        // preferences must be set after this call, or the reset wipes them.
        TearDown();
        SetUp();
    }

    static int timers_running() {
        int n = 0;
        for (const auto& t : fake::host().timers) {
            // The condition covers the whole `&&`, since `?:` binds more loosely: a timer counts
            // only when it was started and has not been given back.
            n += t.started && !t.released ? 1 : 0;
        }
        return n;
    }

    // The host's log holds its calls without the lock brackets or DirectSound calls; the timeline
    // has all of these interleaved, and error messages as well. DirectSound's calls are also
    // logged on their own in the fake world.
    static void clear_logs() {
        fake::host().log.clear();
        fake::host().timeline.clear();
        fake::world().clear_log();
    }

    // A voice of the active provider with data, a buffer and its 3D
    // interface, playing.
    SAMPLE3D* playing_voice() {
        // The buffer and data are written into the record by hand, before the start that needs
        // them. The status check makes sure that a test does not go on with a voice that never
        // played.
        SAMPLE3D* voice = entries.allocate();
        EXPECT_NE(voice, nullptr);
        give_3d_buffer(*voice);
        give_data(*voice);
        entries.start(voice);
        EXPECT_EQ(voice->status.load(), STATUS_PLAYING);
        return voice;
    }
};

// Every field zero but the status, which is free.
void expect_cleared(const SAMPLE3D& s, int i) {
    // The fields are atomics, so they are loaded one by one into plain arrays grouped by type. A
    // failure names the slot and the value, not the field.
    const float vectors[] = {s.position.x.load(), s.position.y.load(), s.position.z.load(),
                             s.face.x.load(),     s.face.y.load(),     s.face.z.load(),
                             s.up.x.load(),       s.up.y.load(),       s.up.z.load(),
                             s.velocity.x.load(), s.velocity.y.load(), s.velocity.z.load()};
    for (float f : vectors) {
        EXPECT_EQ(f, 0.0f) << "slot " << i;
    }
    const float floats[] = {s.max_distance.load(),     s.min_distance.load(),
                            s.obstruction.load(),      s.occlusion.load(),
                            s.cone_inner_angle.load(), s.cone_outer_angle.load()};
    for (float f : floats) {
        EXPECT_EQ(f, 0.0f) << "slot " << i;
    }
    // The casts let signed and unsigned fields share one array; a stray -1 becomes 4294967295 and
    // still fails. A cleared slot has loop_count 0, not the 1 of a voice that has been allocated
    // and bound.
    const uint32_t words[] = {static_cast<uint32_t>(s.kind.load()),
                              s.length.load(),
                              s.offset.load(),
                              static_cast<uint32_t>(s.loop_count.load()),
                              s.loop_start.load(),
                              s.loop_end.load(),
                              static_cast<uint32_t>(s.volume.load()),
                              s.playback_rate.load(),
                              static_cast<uint32_t>(s.bytes_per_sample.load()),
                              static_cast<uint32_t>(s.underrun_count.load()),
                              static_cast<uint32_t>(s.auto_update.load()),
                              s.last_play_cursor.load(),
                              s.finish_time.load(),
                              static_cast<uint32_t>(s.cone_outside_volume.load()),
                              static_cast<uint32_t>(s.busy.load()),
                              s.eos_client.load()};
    for (uint32_t w : words) {
        EXPECT_EQ(w, 0u) << "slot " << i;
    }
    EXPECT_EQ(s.status.load(), STATUS_FREE) << "slot " << i;
    EXPECT_EQ(s.data.load(), nullptr) << "slot " << i;
    EXPECT_EQ(s.buffer.load(), nullptr) << "slot " << i;
    EXPECT_EQ(s.buffer_3d.load(), nullptr) << "slot " << i;
    EXPECT_EQ(s.eos_callback.load(), nullptr) << "slot " << i;
}

TEST_F(ActivationTest, ActivationRunsItsStepsInOrder) {
    // A nonzero value here makes activation rewrite the preferences, so the timeline shows that
    // step as well.
    fake::host().preferences[PREF_USE_WAVEOUT] = 1;

    ASSERT_EQ(entries.activate(1), 0);

    // The whole timeline is compared, so an extra lock, a missing unlock or two swapped steps all
    // fail. Preference 38 is PREF_USE_WAVEOUT and 37 is PREF_DIRECTSOUND_READY. The 18 in
    // CreateSoundBuffer is DSBCAPS_CTRL3D (16) plus DSBCAPS_STATIC (2). SetOrientation takes the
    // facing vector (0,0,1), then the up vector (0,1,0). The first number in the timer calls is
    // the timer's own: 1 for the first registered, 2 for the second.
    const Texts expected = {// The host's output is switched to DirectSound.
                            "release", "set_preference(38,0)", "set_preference(37,1)", "reacquire",
                            "get_DirectSound_info",
                            // The listener, then the capability test in a bracket of its own.
                            "lock", "primary.QueryInterface()", "unlock", "lock",
                            "ds.CreateSoundBuffer(18,1024,0)", "buf1.Release()", "unlock",
                            // The listener reset, through the vector setters.
                            "lock", "listener.SetPosition(0,0,0,0)", "unlock", "lock",
                            "listener.SetOrientation(0,0,1,0,1,0,0)", "unlock", "lock",
                            "listener.SetVelocity(0,0,0,0)", "unlock",
                            // Both services, then speaker type 0.
                            "register_timer", "period(1,100000)", "start(1)", "register_timer",
                            "frequency(2,20)", "start(2)", "lock", "ds.SetSpeakerConfig(4)",
                            "unlock"};
    EXPECT_EQ(fake::host().timeline, expected);
}

TEST_F(ActivationTest, CapabilityTestAsksForASmallStatic3DBuffer) {
    ASSERT_EQ(entries.activate(1), 0);
    ASSERT_EQ(fake::world().buffers.size(), 1u);
    // The fake keeps a buffer's record after its last Release, so the description and the
    // reference count can still be read here.
    const fake::FakeBuffer& test = *fake::world().buffers[0];
    // 36 is the structure's size with 32-bit pointers: four 4-byte fields, the 4-byte format
    // pointer and the 16-byte GUID.
    EXPECT_EQ(test.desc.dwSize, 36u);
    EXPECT_EQ(test.desc.dwFlags, DSBCAPS_STATIC | DSBCAPS_CTRL3D);
    EXPECT_EQ(test.desc.dwBufferBytes, 1024u);
    EXPECT_EQ(test.desc.dwReserved, 0u);
    EXPECT_TRUE(guid_equal(test.desc.guid3DAlgorithm, DS3DALG_NO_VIRTUALIZATION));
    // The derived fields must agree with the others: one channel of 16 bits makes a block of 2
    // bytes, and 11,025 blocks a second make 22,050 bytes a second.
    EXPECT_EQ(test.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(test.format.nChannels, 1);
    EXPECT_EQ(test.format.nSamplesPerSec, 11025u);
    EXPECT_EQ(test.format.nAvgBytesPerSec, 22050u);
    EXPECT_EQ(test.format.nBlockAlign, 2);
    EXPECT_EQ(test.format.wBitsPerSample, 16);
    EXPECT_EQ(test.format.cbSize, 0);
    EXPECT_EQ(test.refs, 0) << "given back at once";
    EXPECT_EQ(test.release_calls, 1);
}

TEST_F(ActivationTest, PreferencesAreWrittenOnlyWhenTheHostNeedsThem) {
    // The pair is rewritten when 38 is nonzero or 37 is zero. Any nonzero value counts, not just
    // 1: -1 in 38 forces the rewrite, while 5 in 37 passes as ready and has to stay 5.
    const struct {
        int32_t use_waveout; // 38
        int32_t ready;       // 37
        bool written;
    } cases[] = {
        {.use_waveout = 1, .ready = 1, .written = true},
        {.use_waveout = 1, .ready = 0, .written = true},
        {.use_waveout = -1, .ready = 7, .written = true},
        {.use_waveout = 0, .ready = 0, .written = true},
        {.use_waveout = 0, .ready = 5, .written = false},
        {.use_waveout = 0, .ready = 1, .written = false},
    };
    for (const auto& c : cases) {
        fresh_provider();
        fake::host().preferences[PREF_USE_WAVEOUT] = c.use_waveout;
        fake::host().preferences[PREF_DIRECTSOUND_READY] = c.ready;

        ASSERT_EQ(entries.activate(1), 0);

        const Texts written = {"release", "set_preference(38,0)", "set_preference(37,1)",
                               "reacquire", "get_DirectSound_info"};
        const Texts untouched = {"get_DirectSound_info"};
        const Texts& expected = c.written ? written : untouched;
        const Texts& log = fake::host().log;
        // Only the head of the log is compared, because the timer calls follow. In the untouched
        // rows get_DirectSound_info must come first, which rules out a release or a preference
        // write ahead of it.
        EXPECT_EQ(Texts(log.begin(), log.begin() + static_cast<long>(expected.size())), expected)
            << "38=" << c.use_waveout << " 37=" << c.ready;
        EXPECT_EQ(fake::host().preferences[PREF_USE_WAVEOUT], c.written ? 0 : c.use_waveout);
        EXPECT_EQ(fake::host().preferences[PREF_DIRECTSOUND_READY], c.written ? 1 : c.ready);
        EXPECT_EQ(entries.activate(0), 0);
    }
}

TEST_F(ActivationTest, EveryFailureSaysWhyAndLeavesNoListenerOrTimer) {
    // Each fault breaks one step of the activation, listed in the order the steps run: the
    // DirectSound object, the listener, then the test buffer.
    enum class Fault {
        no_directsound,
        no_primary,
        no_listener,
        empty_listener,
        no_test_buffer,
        odd_success
    };
    // The last two columns show how far activation got. The sample count is still 0 when there is
    // no DirectSound object, but already 64 when the listener fails. A listener has been made only
    // in the rows where the test buffer is at fault, and there it must be given back.
    const struct {
        const char* name;
        Fault fault;
        int32_t result;
        const char* message;
        uintptr_t max_samples;
        int listeners_made;
    } cases[] = {
        {.name = "no DirectSound object",
         .fault = Fault::no_directsound,
         .result = 4,
         .message = "Y3D provider requires ZOR_USE_WAVEOUT==NO",
         .max_samples = 0,
         .listeners_made = 0},
        {.name = "no primary buffer",
         .fault = Fault::no_primary,
         .result = 4,
         .message = "Failed to create DS3D listener object",
         .max_samples = 64,
         .listeners_made = 0},
        {.name = "no listener interface",
         .fault = Fault::no_listener,
         .result = 4,
         .message = "Failed to create DS3D listener object",
         .max_samples = 64,
         .listeners_made = 0},
        {.name = "a listener query that succeeds without the interface",
         .fault = Fault::empty_listener,
         .result = 4,
         .message = "Failed to create DS3D listener object",
         .max_samples = 64,
         .listeners_made = 0},
        {.name = "test buffer refused",
         .fault = Fault::no_test_buffer,
         .result = 8,
         .message = "Unable to initialize DirectSound 3D 7+ support",
         .max_samples = 64,
         .listeners_made = 1},
        // Only DS_OK passes the capability test.
        {.name = "test buffer with another success code",
         .fault = Fault::odd_success,
         .result = 8,
         .message = "Unable to initialize DirectSound 3D 7+ support",
         .max_samples = 64,
         .listeners_made = 1},
    };
    for (const auto& c : cases) {
        fresh_provider();
        auto& host = fake::host();
        auto& world = fake::world();
        // Kept so that the row can put back what its fault sets to null and then try again on a
        // working host.
        IDirectSound* direct_sound = host.direct_sound;
        IDirectSoundBuffer* primary = host.primary_buffer;
        switch (c.fault) {
        case Fault::no_directsound:
            host.direct_sound = nullptr;
            break;
        case Fault::no_primary:
            host.primary_buffer = nullptr;
            break;
        case Fault::no_listener:
            // A scripted result serves one call, so the second activation at the end of the row
            // gets a normal answer without the script being cleared.
            world.primary->script["QueryInterface"].push_back(E_NOINTERFACE);
            break;
        case Fault::empty_listener:
            // The query reports success but hands over no interface, so checking the result alone
            // is not enough: the pointer has to be checked too.
            world.primary->empty_queries = 1;
            break;
        case Fault::no_test_buffer:
            world.ds->script["CreateSoundBuffer"].push_back(DSERR_UNSUPPORTED);
            break;
        case Fault::odd_success:
            // 1 is not negative, so a SUCCEEDED test would let it through. Activation must still
            // fail, and must release a buffer that came with the result.
            world.ds->script["CreateSoundBuffer"].push_back(1);
            break;
        }

        EXPECT_EQ(entries.activate(1), c.result) << c.name;

        EXPECT_EQ(host.last_error, c.message) << c.name;
        EXPECT_EQ(max_samples(), c.max_samples) << c.name;
        EXPECT_EQ(provider_state.listener_3d.load(), nullptr) << c.name;
        // The count is asserted first because the loop below checks nothing when the list is
        // empty.
        ASSERT_EQ(static_cast<int>(world.listeners.size()), c.listeners_made) << c.name;
        for (const fake::FakeListener* l : world.listeners) {
            EXPECT_EQ(l->refs, 0) << c.name << ": the listener is given back";
            EXPECT_EQ(l->release_calls, 1) << c.name;
        }
        for (const fake::FakeBuffer* b : world.buffers) {
            EXPECT_EQ(b->refs, 0) << c.name << ": a buffer that came anyway is given back";
        }
        // The list must be empty, not merely hold stopped timers: activation fails before it
        // reaches the services.
        EXPECT_TRUE(host.timers.empty()) << c.name;
        EXPECT_EQ(world.ds->speaker_config, 0u) << c.name;
        EXPECT_EQ(provider_state.speaker_type, 0) << c.name;
        // A failed activation keeps the pointer the host gave it: null in the first row, the
        // host's object in the others.
        EXPECT_EQ(provider_state.direct_sound, host.direct_sound) << c.name;

        // Still inactive, and a later attempt on a sound host succeeds.
        EXPECT_EQ(entries.activate(0), 8) << c.name;
        EXPECT_EQ(host.last_error, "Y3D provider not activated");
        host.direct_sound = direct_sound;
        host.primary_buffer = primary;
        // The retry starts from the state the failure left, with no fresh load between, so
        // anything left half done would show here.
        EXPECT_EQ(entries.activate(1), 0) << c.name;
        EXPECT_EQ(entries.activate(0), 0) << c.name;
    }
}

TEST_F(ActivationTest, FailureMessagesComeInsideOrAfterTheirLockAsTheyShould) {
    // The listener failure is told while the host lock is still held.
    fake::world().primary->script["QueryInterface"].push_back(E_NOINTERFACE);
    EXPECT_EQ(entries.activate(1), 4);
    const Texts& timeline = fake::host().timeline;
    // Comparing the last four entries is enough, as the failure ends the activation. The message
    // stands between the lock and its unlock.
    EXPECT_EQ(Texts(timeline.end() - 4, timeline.end()),
              (Texts{"lock", "primary.QueryInterface()",
                     "set_error(Failed to create DS3D listener object)", "unlock"}));

    // The capability failure gives the listener back and unlocks first.
    fresh_provider();
    fake::world().ds->script["CreateSoundBuffer"].push_back(DSERR_UNSUPPORTED);
    EXPECT_EQ(entries.activate(1), 8);
    // The refused call made no buffer, so the only Release is that of the listener opened a step
    // earlier, inside the same lock bracket as the failed call.
    EXPECT_EQ(Texts(fake::host().timeline.end() - 5, fake::host().timeline.end()),
              (Texts{"lock", "ds.CreateSoundBuffer(18,1024,0)", "listener.Release()", "unlock",
                     "set_error(Unable to initialize DirectSound 3D 7+ support)"}));
}

TEST_F(ActivationTest, ActiveOrInactiveTwiceIsRefused) {
    EXPECT_EQ(entries.activate(0), 8);
    EXPECT_EQ(fake::host().last_error, "Y3D provider not activated");
    // The refusal's message goes to last_error and the timeline but not to this log, so an empty
    // log means that no other host call was made.
    EXPECT_TRUE(fake::host().log.empty());
    EXPECT_TRUE(fake::world().log.empty());

    ASSERT_EQ(entries.activate(1), 0);
    clear_logs();
    // A copy rather than a reference, so that the refused activation below cannot change both
    // sides of the comparison.
    const PROVIDER_STATE before = provider_state;
    const size_t timers = fake::host().timers.size();

    EXPECT_EQ(entries.activate(1), 2);
    EXPECT_EQ(fake::host().last_error, "Y3D provider already activated");
    // The message is the whole timeline: the second activation is turned away before it takes the
    // lock or asks the host for anything.
    EXPECT_EQ(fake::host().timeline, Texts{"set_error(Y3D provider already activated)"});
    EXPECT_EQ(provider_state.listener_3d.load(), before.listener_3d.load());
    EXPECT_EQ(provider_state.position_timer, before.position_timer);
    EXPECT_EQ(provider_state.stream_timer, before.stream_timer);
    EXPECT_EQ(provider_state.activated, 1u);
    EXPECT_EQ(fake::host().timers.size(), timers);
    EXPECT_EQ(provider_state.error_text[0], '\0') << "failures go to the host only";
    EXPECT_EQ(entries.activate(0), 0);
}

TEST_F(ActivationTest, ActivationStartsFromACleanSlate) {
    // Left-overs of an earlier life: a dirty slot table, listener vectors and
    // a speaker type set while inactive.
    for (SAMPLE3D& slot : slot_table) {
        // The values are arbitrary but nonzero, so a field that activation failed to clear shows
        // up in expect_cleared.
        slot.kind.store(5);
        slot.status.store(STATUS_PLAYING);
        slot.position = {1.0f, 2.0f, 3.0f};
        slot.cone_outside_volume.store(64);
        slot.finish_time.store(99);
        slot.auto_update.store(1);
        slot.last_play_cursor.store(7);
        slot.eos_client.store(3);
    }
    listener_state.position = {4.0f, 5.0f, 6.0f};
    listener_state.face = {1.0f, 0.0f, 0.0f};
    listener_state.up = {0.0f, 0.0f, 1.0f};
    listener_state.velocity = {1.0f, 1.0f, 1.0f};
    // While the provider is inactive the entry only stores the type, as the two checks below show.
    // The stored 2 then has to give way to 0 on activation.
    entries.set_speaker_type(2);
    EXPECT_TRUE(fake::world().log.empty()) << "no speaker call while inactive";
    EXPECT_EQ(entries.speaker_type(), 2);

    ASSERT_EQ(entries.activate(1), 0);

    for (int i = 0; i < MAX_SLOTS; ++i) {
        expect_cleared(slot_table[i], i);
    }
    // In order: position, facing, up and velocity, the same vectors that activation sends to the
    // listener, then a last field of 0. memcmp covers every byte, so that last field is checked
    // too.
    const LISTENER_STATE reset = {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}, 0};
    EXPECT_EQ(std::memcmp(&listener_state, &reset, sizeof reset), 0);
    EXPECT_EQ(entries.speaker_type(), 0);
    // Speaker type 0 is applied as DSSPEAKER_STEREO, the 4 seen in the SetSpeakerConfig call of
    // the timeline test.
    EXPECT_EQ(fake::world().ds->speaker_config, DSSPEAKER_STEREO);
    EXPECT_EQ(max_samples(), 64u);
    EXPECT_EQ(timers_running(), 2);
    EXPECT_EQ(entries.activate(0), 0);
}

TEST_F(ActivationTest, DeactivationStopsTheServicesFirstAndKeepsTheRest) {
    // Makes activation change both preferences, so the checks at the end can tell that
    // deactivation leaves the new values and does not restore the old ones.
    fake::host().preferences[PREF_USE_WAVEOUT] = 1;
    ASSERT_EQ(entries.activate(1), 0);
    entries.set_speaker_type(3);
    listener_state.position = {4.0f, 5.0f, 6.0f};
    // Taken after the position is changed, so it differs from the reset state, and a reset during
    // deactivation would be noticed.
    const LISTENER_STATE listener_before = listener_state;
    fake::FakeListener* listener = fake::world().listeners.at(0);
    clear_logs();

    ASSERT_EQ(entries.activate(0), 0);

    Texts events = events_without_locks();
    // The timers go before any voice is touched, the listener after them all.
    ASSERT_GE(events.size(), 5u);
    // Four timer events and the listener's release make the minimum of five asserted above, which
    // also keeps these iterators within the list.
    EXPECT_EQ(Texts(events.begin(), events.begin() + 4),
              (Texts{"stop(1)", "release_timer(1)", "stop(2)", "release_timer(2)"}));
    EXPECT_EQ(events.back(), "listener.Release()");
    EXPECT_EQ(listener->refs, 0);
    EXPECT_EQ(provider_state.listener_3d.load(), nullptr);
    EXPECT_EQ(timers_running(), 0);
    for (int i = 0; i < MAX_SLOTS; ++i) {
        EXPECT_EQ(slot_table[i].status.load(), STATUS_FREE) << "slot " << i;
    }

    // What stays: the sample count, the host's preferences, the speaker type,
    // the listener's vectors, and the host's own objects untouched.
    EXPECT_EQ(max_samples(), 64u);
    EXPECT_EQ(fake::host().preferences[PREF_USE_WAVEOUT], 0);
    EXPECT_EQ(fake::host().preferences[PREF_DIRECTSOUND_READY], 1);
    EXPECT_EQ(entries.speaker_type(), 3);
    EXPECT_EQ(std::memcmp(&listener_state, &listener_before, sizeof listener_state), 0);
    EXPECT_EQ(fake::world().ds->release_calls, 0);
    EXPECT_EQ(fake::world().primary->release_calls, 0);
    // One reference left and no Release call: the provider only borrowed the host's objects and
    // leaves no reference of its own on them.
    EXPECT_EQ(fake::world().ds->refs, 1);
    EXPECT_EQ(fake::world().primary->refs, 1);
    // Searching backwards from position 0 can match only at the start of the string, so npos means
    // that the entry is not a preference write.
    for (const auto& e : fake::host().log) {
        EXPECT_EQ(e.rfind("set_preference", 0), std::string::npos) << e;
    }
}

TEST_F(ActivationTest, DeactivationSilencesAPlayingVoiceWithoutItsEndCallback) {
    ASSERT_EQ(entries.activate(1), 0);
    SAMPLE3D* voice = playing_voice();
    // With a callback in place, a wrongly reported end would land in `reported`; without one the
    // empty list at the end would prove nothing.
    entries.set_end_callback(0, voice, report);
    // The buffer and the name of its 3D interface are fetched now, because deactivation sets both
    // pointers in the voice to null.
    fake::FakeBuffer* buffer = fake::buffer_of(voice->buffer.load());
    const std::string b3 = fake::buffer_3d_of(voice->buffer_3d.load())->name;
    ASSERT_TRUE(buffer->playing);
    clear_logs();

    ASSERT_EQ(entries.activate(0), 0);

    Texts own;
    for (const auto& e : fake::host().timeline) {
        // The name of the 3D interface begins with its buffer's name and a dot, so this prefix
        // collects the calls of both. The dot also keeps buf1 from matching buf10.
        if (e.rfind(buffer->name + ".", 0) == 0) {
            own.push_back(e);
        }
    }
    // Stopped, silenced, rewound, then released: the 3D interface first.
    Texts expected = halt_calls(buffer->name);
    expected.insert(expected.end(), {b3 + ".Release()", buffer->name + ".Release()"});
    EXPECT_EQ(own, expected);
    EXPECT_FALSE(buffer->playing);
    EXPECT_EQ(buffer->play_cursor, 0u);
    // The voice's data is 0x1234 throughout, which has no zero byte, so zeros here come from the
    // silencing and not from the data. ASSERT stops at the first wrong byte instead of reporting
    // each one.
    for (uint8_t byte : buffer->memory) {
        ASSERT_EQ(byte, 0x00) << "16-bit silence";
    }
    EXPECT_EQ(voice->status.load(), STATUS_FREE);
    EXPECT_EQ(voice->buffer.load(), nullptr);
    EXPECT_EQ(voice->buffer_3d.load(), nullptr);
    EXPECT_TRUE(reported.empty()) << "the host asked for the silence";
}

TEST_F(ActivationTest, DeactivationGivesBackEveryInterfaceExactlyOnce) {
    // The second life activates over the slot table the first one left, so an interface forgotten
    // or released again across the two shows in the final tally.
    for (int life = 0; life < 2; ++life) {
        ASSERT_EQ(entries.activate(1), 0);
        playing_voice();
        SAMPLE3D* released = playing_voice();
        // A buffer whose 3D interface was never obtained.
        SAMPLE3D* no_3d = entries.allocate();
        give_3d_buffer(*no_3d, false);
        // A voice that never had data.
        entries.allocate();
        // A released voice keeps its buffers until deactivation.
        entries.release(released);
        ASSERT_EQ(entries.activate(0), 0) << "life " << life;
    }

    const auto& world = fake::world();
    // A life makes four buffers: the capability test's, the two playing voices' and no_3d's. Only
    // the playing voices have a 3D interface, hence two, and the voice without data adds nothing.
    // The counts are asserted first, so that an empty list below cannot come from objects that
    // were never made.
    ASSERT_EQ(world.buffers.size(), 2u * 4u) << "a test buffer and three voice buffers a life";
    ASSERT_EQ(world.buffers_3d.size(), 2u * 2u);
    ASSERT_EQ(world.listeners.size(), 2u);
    EXPECT_EQ(world.not_released_once(), std::vector<std::string>{});
    // The host's own objects are only lent.
    EXPECT_EQ(world.ds->release_calls, 0);
    EXPECT_EQ(world.primary->release_calls, 0);
}

TEST_F(ActivationTest, BoundVoicesGiveBackEveryInterfaceExactlyOnce) {
    // Static, so the data outlives the voices bound to it. sizeof gives the length in bytes: 4096
    // samples of 2 bytes are 8192.
    static const int16_t pcm[4096] = {};
    const SAMPLE_INFO info = {SAMPLE_FORMAT_PCM, pcm, sizeof pcm, 22050, 16, 1};
    for (int life = 0; life < 2; ++life) {
        ASSERT_EQ(entries.activate(1), 0);
        SAMPLE3D* twice = entries.allocate();
        // These voices get their buffers through the binding entry, so here the provider itself
        // creates the interfaces it must give back.
        ASSERT_EQ(entries.set_data(twice, &info), 1);
        // Started first, so that the second binding replaces the buffer of a voice that has been
        // set playing.
        entries.start(twice);
        // Binding again gives the first buffer and its 3D interface back.
        ASSERT_EQ(entries.set_data(twice, &info), 1);
        entries.start(twice);
        // A binding that got its buffer but no 3D interface gives the buffer
        // back at once.
        SAMPLE3D* half = entries.allocate();
        // The buffer does not exist yet, so the failure is scripted for the next one made. It is
        // used up there, and the voice bound afterwards gets its 3D interface.
        fake::world().ds->new_buffer_script["QueryInterface"].push_back(E_NOINTERFACE);
        ASSERT_EQ(entries.set_data(half, &info), 0);
        ASSERT_EQ(half->buffer.load(), nullptr);
        SAMPLE3D* released = entries.allocate();
        ASSERT_EQ(entries.set_data(released, &info), 1);
        entries.release(released);
        ASSERT_EQ(entries.activate(0), 0) << "life " << life;
    }

    const auto& world = fake::world();
    // The five buffers are the capability test's, two for the voice bound twice, one for the
    // half-made binding and one for the released voice. The half-made binding has no 3D interface
    // and neither has the test buffer, which leaves three.
    ASSERT_EQ(world.buffers.size(), 2u * 5u) << "a test buffer and four voice buffers a life";
    ASSERT_EQ(world.buffers_3d.size(), 2u * 3u);
    EXPECT_EQ(world.not_released_once(), std::vector<std::string>{});
}

TEST_F(ActivationTest, ReactivationRunsEveryStepButThePreferences) {
    // The first activation turns this to 0 and marks DirectSound ready, so the second finds
    // nothing to rewrite and its log begins with get_DirectSound_info.
    fake::host().preferences[PREF_USE_WAVEOUT] = 1;
    ASSERT_EQ(entries.activate(1), 0);
    ASSERT_EQ(entries.activate(0), 0);
    // Dirtied while the provider is inactive, so the second activation has something to clear.
    slot_table[5].status.store(STATUS_DONE);
    slot_table[5].position = {1.0f, 1.0f, 1.0f};
    listener_state.position = {4.0f, 5.0f, 6.0f};
    listener_state.velocity = {1.0f, 1.0f, 1.0f};
    clear_logs();

    ASSERT_EQ(entries.activate(1), 0);

    // The timers are numbered 3 and 4 because 1 and 2 were given back on deactivation: the new
    // life registers its own and does not restart the old ones.
    EXPECT_EQ(fake::host().log,
              (Texts{"get_DirectSound_info", "register_timer", "period(3,100000)", "start(3)",
                     "register_timer", "frequency(4,20)", "start(4)"}));
    EXPECT_EQ(slot_table[5].status.load(), STATUS_FREE);
    EXPECT_EQ(slot_table[5].position.x.load(), 0.0f);
    EXPECT_EQ(listener_state.position.x.load(), 0.0f);
    EXPECT_EQ(listener_state.velocity.x.load(), 0.0f);
    EXPECT_EQ(fake::world().texts("listener"),
              (Texts{"listener.SetPosition(0,0,0,0)", "listener.SetOrientation(0,0,1,0,1,0,0)",
                     "listener.SetVelocity(0,0,0,0)"}));
    EXPECT_EQ(timers_running(), 2);
    ASSERT_EQ(fake::world().listeners.size(), 2u) << "a new listener for the new life";
    // The state must point at the second listener; the first was released when the first life
    // ended.
    EXPECT_EQ(provider_state.listener_3d.load(), fake::world().listeners[1]->com());
    EXPECT_EQ(entries.activate(0), 0);
}

TEST_F(ActivationTest, UnloadingLeavesAnActiveProviderActive) {
    ASSERT_EQ(entries.activate(1), 0);
    fake::FakeListener* listener = fake::world().listeners.at(0);
    // Drops the activation's own entries, so that whatever the timeline holds below was done by
    // the detach.
    clear_logs();

    // Detaching makes no host or DirectSound call at all, not even a lock. The timers go on
    // running and the listener keeps its reference, so a host that wants them given back has to
    // deactivate before it unloads.
    DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);

    EXPECT_EQ(fake::host().timeline, Texts{});
    EXPECT_EQ(timers_running(), 2);
    EXPECT_EQ(listener->refs, 1);
    EXPECT_EQ(provider_state.activated, 1u);
}

} // namespace
