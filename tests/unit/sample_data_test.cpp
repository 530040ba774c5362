// Binding sample data to a voice: the checks, the voice buffer and its 3D
// interface, the defaults, and the state every failure leaves.

#include "engine/stream.h"
#include "entries/sample_data.h"
#include "tests/support/voice_fixture.h"

namespace {

// Binds data to voices through entries.set_data and follows a bind from its checks, through the
// release of the old buffers and the creation of new ones, to the defaults applied at the end.
// Results are read from the voice's fields, from the calls logged by the fake DirectSound and from
// the fake host's last error. Failures are scripted into the fakes so that a bind breaks off at a
// chosen step. How far it got decides what is left: a failed check keeps the old data and buffers,
// a DirectSound failure drops them.
class SampleDataTest : public VoiceTest {
  protected:
    void SetUp() override {
        VoiceTest::SetUp();
    }
    int32_t bind(SAMPLE3D* sample, const SAMPLE_INFO& info) {
        return entries.set_data(sample, &info);
    }
    // Builds a mono PCM record; length is in bytes whatever the bit depth. A bound voice stores
    // the data pointer itself, so the bytes go through keep to outlive this call, while the record
    // may be a temporary.
    SAMPLE_INFO info(uint32_t length, int32_t bits = 16, uint32_t rate = 22050) {
        const std::vector<uint8_t>& bytes = keep(pattern(length));
        return SAMPLE_INFO{SAMPLE_FORMAT_PCM, bytes.data(), length, rate, bits, 1};
    }
};

TEST_F(SampleDataTest, TheVoiceBufferIsMadeWithTheFormatTheHostDescribes) {
    // With one channel, block_align and bytes_per_sample are bits / 8 rounded down, so 4 bits give
    // 0. The byte rate is not built from that rounded value: 8000 * 4 / 8 = 4000, where 8000 * 0
    // would give 0.
    struct Case {
        int32_t bits;
        uint32_t rate;
        uint32_t bytes_per_second;
        uint16_t block_align;
        int32_t bytes_per_sample;
    };
    const Case cases[] = {
        {.bits = 16,
         .rate = 22050,
         .bytes_per_second = 44100,
         .block_align = 2,
         .bytes_per_sample = 2},
        {.bits = 8,
         .rate = 11025,
         .bytes_per_second = 11025,
         .block_align = 1,
         .bytes_per_sample = 1},
        {.bits = 4,
         .rate = 8000,
         .bytes_per_second = 4000,
         .block_align = 0,
         .bytes_per_sample = 0},
        {.bits = 24,
         .rate = 48000,
         .bytes_per_second = 144000,
         .block_align = 3,
         .bytes_per_sample = 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        SAMPLE3D* sample = entries.allocate();
        ASSERT_NE(sample, nullptr);
        fake::world().clear_log();
        ASSERT_EQ(bind(sample, info(5000, c.bits, c.rate)), 1);
        EXPECT_EQ(fake::world().texts("ds"),
                  std::vector<std::string>{"ds.CreateSoundBuffer(229560,32768,0)"});
        // Buffers released in earlier rounds stay in this list, so the newest one is at the back.
        fake::FakeBuffer* buffer = fake::world().buffers.back();
        EXPECT_EQ(sample->buffer.load(), buffer->com());
        ASSERT_NE(buffer->buffer_3d, nullptr);
        EXPECT_EQ(sample->buffer_3d.load(), buffer->buffer_3d->com());

        // The size of the descriptor with 32-bit pointers: five fields of 4 bytes and a GUID of
        // 16.
        EXPECT_EQ(buffer->desc.dwSize, 36u);
        // The same value as the 229560 in the logged call above.
        EXPECT_EQ(buffer->desc.dwFlags, 0x380B8u);
        EXPECT_EQ(buffer->desc.dwBufferBytes, VOICE_BUFFER_BYTES);
        EXPECT_EQ(buffer->desc.dwReserved, 0u);
        EXPECT_TRUE(guid_equal(buffer->desc.guid3DAlgorithm, DS3DALG_NO_VIRTUALIZATION));
        EXPECT_EQ(buffer->format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(buffer->format.nChannels, 1);
        EXPECT_EQ(buffer->format.nSamplesPerSec, c.rate);
        EXPECT_EQ(buffer->format.nAvgBytesPerSec, c.bytes_per_second);
        EXPECT_EQ(buffer->format.nBlockAlign, c.block_align);
        EXPECT_EQ(buffer->format.wBitsPerSample, c.bits);
        EXPECT_EQ(buffer->format.cbSize, 0);
        EXPECT_EQ(sample->bytes_per_sample.load(), c.bytes_per_sample);
        entries.release(sample);
    }
}

TEST_F(SampleDataTest, ABoundVoiceStartsFromTheDefaults) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_EQ(bind(sample, info(5000)), 1);
    // From here to the callback, the voice is moved away from its defaults, so that each value
    // found after the second bind must have been set by that bind.
    entries.start(sample);
    entries.set_offset(sample, 100);
    entries.set_loop_count(sample, 4);
    entries.set_loop_block(sample, 10, 20);
    entries.set_obstruction(sample, 0.5f);
    entries.set_occlusion(sample, 0.5f);
    entries.set_distances(sample, 50.0f, 2.0f);
    entries.set_cone(sample, 30.0f, 90.0f, 64);
    entries.set_position(as_object(sample), 1.0f, 2.0f, 3.0f);
    entries.set_velocity_vector(as_object(sample), 4.0f, 5.0f, 6.0f);
    entries.set_orientation(as_object(sample), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    sample->auto_update.store(1);
    entries.set_end_callback(1, sample, report);
    // Changed between the two binds, so a volume of 100 shows that the preference is read at each
    // bind and not remembered from the first.
    fake::host().preferences[PREF_DEFAULT_VOLUME] = 100;
    fake::world().clear_log();

    const SAMPLE_INFO again = info(8000, 8, 11025);
    ASSERT_EQ(bind(sample, again), 1);

    EXPECT_EQ(entries.status(sample), STATUS_DONE);
    EXPECT_EQ(entries.offset(sample), 0u);
    EXPECT_EQ(entries.loop_count(sample), 1);
    EXPECT_EQ(entries.length(sample), 8000u);
    EXPECT_EQ(entries.playback_rate(sample), 11025u);
    EXPECT_EQ(entries.volume(sample), 100);
    EXPECT_EQ(sample->data.load(), again.data);
    expect_fresh_playback(sample, 100);
    EXPECT_EQ(entries.obstruction(sample), 0.0f);
    EXPECT_EQ(entries.occlusion(sample), 0.0f);
    float max = 0, min = 0, inner = 0, outer = 0;
    int32_t outside = 0;
    entries.distances(sample, &max, &min);
    entries.cone(sample, &inner, &outer, &outside);
    EXPECT_EQ(max, 200.0f);
    EXPECT_EQ(min, 1.0f);
    EXPECT_EQ(inner, 360.0f);
    EXPECT_EQ(outer, 360.0f);
    EXPECT_EQ(outside, MAX_LINEAR_VOLUME);
    float v[6] = {};
    entries.position(as_object(sample), &v[0], &v[1], &v[2]);
    EXPECT_EQ(v[2], 3.0f) << "the position stays as it was";
    entries.velocity(as_object(sample), &v[0], &v[1], &v[2]);
    EXPECT_EQ(v[0], 0.0f);
    entries.orientation(as_object(sample), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    // Front along +z and top along +y, in place of the orientation set above.
    EXPECT_EQ(std::vector<float>(v, v + 6), (std::vector<float>{0, 0, 1, 0, 1, 0}));

    // The old voice went first, the new one got the defaults through the
    // entries, and never the position. The volume goes out before the factors
    // are reset, so it first meets the old ones (0.5 and 0.5).
    const std::vector<std::string> calls = fake::world().texts();
    std::vector<std::string> tail;
    bool created = false;
    for (const std::string& call : calls) {
        // Keeps the calls from the creation of the new buffer onwards; those made while the old
        // voice was taken down are left out.
        created = created || call.rfind("ds.CreateSoundBuffer", 0) == 0;
        if (created) {
            tail.push_back(call);
        }
    }
    // Volume 100 alone comes to -208 hundredths of a decibel, and each factor of 0.5 takes off
    // about 602 more. The first call therefore sends -208 - 602 - 602 = -1412, the next -810 once
    // one factor is reset, and the last -208 once both are. The 3D settings are sent with the
    // deferred flag, so they take effect only at the commit that follows them.
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "ds.CreateSoundBuffer(229560,32768,0)", "buf2.QueryInterface()",
                        "buf2.3d.SetMaxDistance(200,1)", "buf2.3d.SetMinDistance(1,1)",
                        "listener.CommitDeferredSettings()", "buf2.SetVolume(-1412)",
                        "buf2.SetVolume(-810)", "buf2.SetVolume(-208)",
                        "buf2.3d.SetConeOrientation(0,0,1,0)", "buf2.3d.SetVelocity(0,0,0,0)",
                        "buf2.3d.SetConeAngles(360,360,1)", "buf2.3d.SetConeOutsideVolume(0,1)",
                        "listener.CommitDeferredSettings()"}));
    // The fakes outlive their release, so index 0 is still the first bind's buffer and index 1 the
    // second's. A count of 0 means the voice gave back each reference it held.
    EXPECT_EQ(fake::world().buffers[0]->refs, 0);
    EXPECT_EQ(fake::world().buffers_3d[0]->refs, 0);
    EXPECT_FALSE(fake::world().buffers[1]->playing);
}

TEST_F(SampleDataTest, BindingReleasesTheOldBuffersBeforeMakingNewOnes) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_EQ(bind(sample, info(40000)), 1);
    entries.set_end_callback(1, sample, report);
    entries.start(sample);
    fake::world().clear_log();

    ASSERT_EQ(bind(sample, info(40000)), 1);
    std::vector<std::string> releases;
    for (const std::string& event : fake::host().timeline) {
        if (event.find("Release") != std::string::npos ||
            event.find("Create") != std::string::npos) {
            releases.push_back(event);
        }
    }
    ASSERT_GE(releases.size(), 3u);
    // Only the last three events are compared, since earlier releases or creations may precede
    // them; the size check above keeps the iterator arithmetic in range. The 3D interface goes
    // before the buffer it came from, and both go before the new buffer is made.
    EXPECT_EQ(std::vector<std::string>(releases.end() - 3, releases.end()),
              (std::vector<std::string>{"buf1.3d.Release()", "buf1.Release()",
                                        "ds.CreateSoundBuffer(229560,32768,0)"}));
    EXPECT_EQ(sample->status.load(), STATUS_DONE) << "a playing voice falls silent";
    // A service pass after the bind would deliver an end report if the cut-off playback still
    // counted.
    stream_service(0);
    EXPECT_TRUE(reported.empty());
}

TEST_F(SampleDataTest, EachFailureLeavesTheVoiceAsItsStepLeftIt) {
    // The default member values let a row name only what it changes. took_new_data separates a
    // bind refused by its checks from one that failed after it had begun to replace the voice's
    // contents. The first row is wrong in both format and channels, and its message shows that the
    // format is checked first.
    struct Case {
        const char* what;
        int32_t format = SAMPLE_FORMAT_PCM;
        int32_t channels = 1;
        void (*make_directsound_fail)() = nullptr;
        const char* message;
        bool took_new_data;
        bool has_buffer; // afterwards
        bool has_3d;
    };
    const Case cases[] = {
        {.what = "format 2, stereo",
         .format = 2,
         .channels = 2,
         .message = "Not linear PCM data",
         .took_new_data = false,
         .has_buffer = true,
         .has_3d = true},
        {.what = "stereo",
         .channels = 2,
         .message = "Not monaural data",
         .took_new_data = false,
         .has_buffer = true,
         .has_3d = true},
        {.what = "no buffer",
         .make_directsound_fail =
             [] {
                 // The scripted result is used up by the next CreateSoundBuffer call, the one
                 // inside the second bind.
                 fake::world().ds->script["CreateSoundBuffer"] = {
                     static_cast<HRESULT>(0x88780032u)};
             },
         .message = "Could not create secondary DS buffer",
         .took_new_data = true,
         .has_buffer = false,
         .has_3d = false},
        {.what = "success without a buffer",
         .make_directsound_fail = [] { fake::world().ds->empty_creations = 1; },
         .message = "Could not create secondary DS buffer",
         .took_new_data = true,
         .has_buffer = false,
         .has_3d = false},
        {.what = "no 3D interface",
         .make_directsound_fail =
             [] {
                 // The buffer that must fail is created inside the bind itself, so the failure is
                 // set for new buffers in advance and not on an existing one.
                 fake::world().ds->new_buffer_script["QueryInterface"] = {
                     static_cast<HRESULT>(0x80004002u)};
             },
         .message = "Could not obtain IDirectSound3DBuffer interface",
         .took_new_data = true,
         .has_buffer = false,
         .has_3d = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SAMPLE3D* sample = entries.allocate();
        const SAMPLE_INFO first = info(40000);
        ASSERT_EQ(bind(sample, first), 1);
        fake::FakeBuffer* old = fake_buffer(sample);
        entries.set_end_callback(9, sample, report);
        // A marker: a bind that got as far as the defaults would put 200 here.
        sample->max_distance.store(77.0f);
        fake::host().preferences[PREF_DEFAULT_VOLUME] = 300;
        // Set up only after the first bind, which has to succeed so that there is old data and an
        // old buffer to keep or lose.
        if (c.make_directsound_fail != nullptr) {
            c.make_directsound_fail();
        }
        // 8 bits against the first bind's 16, and another rate, so that bytes_per_sample tells
        // which record the voice last took: 2 for the old one, 1 for the new.
        SAMPLE_INFO second = info(6000, 8, 11025);
        second.format = c.format;
        second.channels = c.channels;
        const int errors_before = fake::host().error_calls;

        EXPECT_EQ(bind(sample, second), 0);
        EXPECT_EQ(fake::host().error_calls, errors_before + 1);
        EXPECT_EQ(fake::host().last_error, c.message);
        if (c.took_new_data) {
            // It went as far as DirectSound, then let go of the host's data
            // and of any buffer made for it.
            EXPECT_EQ(sample->data.load(), nullptr);
            EXPECT_EQ(entries.length(sample), 0u);
            // Only the pointer and the length are cleared after the failure; the rate and sample
            // size of the refused record stay behind.
            EXPECT_EQ(entries.playback_rate(sample), 11025u);
            EXPECT_EQ(sample->bytes_per_sample.load(), 1);
            EXPECT_EQ(sample->volume.load(), 300) << "stored, never applied";
            EXPECT_EQ(sample->eos_callback.load(), nullptr);
            EXPECT_EQ(sample->max_distance.load(), 77.0f) << "no defaults";
            EXPECT_EQ(old->refs, 0) << "the old buffer went first";
            // This covers the buffer that was created and then refused its 3D interface, and also
            // those of earlier rounds, whose voices were released.
            for (const fake::FakeBuffer* made : fake::world().buffers) {
                EXPECT_EQ(made->refs, 0) << made->name;
            }
        } else {
            EXPECT_EQ(sample->data.load(), first.data);
            EXPECT_EQ(sample->length.load(), 40000u);
            EXPECT_EQ(sample->bytes_per_sample.load(), 2);
            EXPECT_EQ(sample->eos_callback.load(), report);
            EXPECT_EQ(sample->buffer.load(), old->com());
        }
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
        EXPECT_EQ(sample->buffer.load() != nullptr, c.has_buffer);
        EXPECT_EQ(sample->buffer_3d.load() != nullptr, c.has_3d);
        // Put back before the next round, whose first bind would otherwise start from 300.
        fake::host().preferences[PREF_DEFAULT_VOLUME] = MAX_LINEAR_VOLUME;
        entries.release(sample);
    }
}

TEST_F(SampleDataTest, AFreeVoiceTakesNoDataAndSetsNoError) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_NE(sample, nullptr);
    // Allocating and releasing leaves a pointer to a real slot that is free, as a host would hold
    // after letting a voice go.
    entries.release(sample);
    fake::world().clear_log();
    EXPECT_EQ(bind(sample, info(1000)), 0);
    EXPECT_EQ(bind(nullptr, info(1000)), 0);
    // The return value 0 is the only sign of this refusal, unlike a failed check or an inactive
    // provider, which also set an error message.
    EXPECT_EQ(fake::host().error_calls, 0);
    EXPECT_EQ(sample->status.load(), STATUS_FREE);
    EXPECT_EQ(sample->length.load(), 0u);
    EXPECT_TRUE(fake::world().log.empty());
}

// After a deactivation voices can still be allocated, but there is no
// listener to commit their defaults through; before the first activation
// there is not even a DirectSound object.
TEST_F(SampleDataTest, BindingIsRefusedWhileTheProviderIsInactive) {
    SAMPLE3D* sample = entries.allocate();
    const SAMPLE_INFO first = info(1000);
    ASSERT_EQ(bind(sample, first), 1);
    entries.set_end_callback(3, sample, report);
    IDirectSoundBuffer* buffer = sample->buffer.load();

    // The order matters: direct_sound is not restored after the second round, so the case that
    // still has it must come first.
    for (bool ever_active : {true, false}) {
        SCOPED_TRACE(ever_active);
        // The fields are set by hand because a real deactivation would release the voice, and the
        // checks below need its data, buffer and callback still in place.
        provider_state.activated = 0;
        provider_state.listener_3d.store(nullptr);
        if (!ever_active) {
            provider_state.direct_sound = nullptr;
        }
        fake::world().clear_log();
        const int releases_before = fake::host().mutex_releases;
        EXPECT_EQ(bind(sample, info(2000, 8)), 0);
        EXPECT_EQ(fake::host().last_error, "Y3D provider not activated");
        EXPECT_TRUE(fake::world().log.empty());
        EXPECT_EQ(fake::host().mutex_releases, releases_before) << "the voice was not taken";
        EXPECT_EQ(sample->data.load(), first.data);
        EXPECT_EQ(sample->length.load(), 1000u);
        EXPECT_EQ(sample->buffer.load(), buffer);
        EXPECT_EQ(sample->eos_callback.load(), report);
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
    }
}

TEST_F(SampleDataTest, ACallbackRegisteredBeforeBindingIsNeverCalled) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_NE(sample, nullptr);
    entries.set_end_callback(1, sample, report);
    ASSERT_EQ(bind(sample, info(1000)), 1);
    // The entry returns the callback it replaces, so nullptr here shows that the bind had already
    // removed the one registered before it.
    EXPECT_EQ(entries.set_end_callback(2, sample, nullptr), nullptr);
    entries.start(sample);
    fake::FakeBuffer* buffer = fake_buffer(sample);
    fake::host().now_ms = 10000;
    for (int tick = 0; tick < 8; ++tick) {
        // Moves the cursor across the middle of the buffer on each tick, 0 to 16500 to 100 and so
        // on. The 1000 bytes fit into the first fill, so these crossings let the service play the
        // voice out to its end.
        buffer->play_cursor = buffer->play_cursor > HALF_BUFFER_BYTES ? 100 : 16500;
        stream_service(0);
    }
    // The voice did reach its end, so the empty report list means that nobody was called, not that
    // the end never came.
    EXPECT_EQ(sample->status.load(), STATUS_DONE);
    EXPECT_TRUE(reported.empty());
}

} // namespace
