// The voice buffer operations: stop, silence, rewind, reset, play, lock and
// unlock of a half, release, and the repeat after a lost buffer.

#include <functional>

#include "engine/buffer.h"
#include "tests/support/voice_fixture.h"

namespace {

// Fixture for the buffer operations. Because voice() wipes what its own set-up recorded, a test
// can compare the whole call log and the exact lock count instead of searching for its calls among
// others.
class BufferTest : public VoiceTest {
  protected:
    // Giving the voice its data makes calls and takes locks of its own, so the log and the lock
    // count are cleared last. A test that takes several voices starts each one from an empty log,
    // but must use buffer->name, since "buf1" fits only the first.
    SAMPLE3D* voice() {
        SAMPLE3D* sample = voice_with_data(1000);
        fake::world().clear_log();
        fake::host().lock_calls = 0;
        return sample;
    }
};

TEST_F(BufferTest, ResetWithoutABufferOnlyMarksTheVoiceFreshlyStarted) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_NE(sample, nullptr);
    // 5 and 3 are planted so that the reset has something to overwrite; a fresh voice might
    // already hold the expected values and prove nothing.
    sample->last_play_cursor.store(5);
    sample->underrun_count.store(3);
    buffer_reset(holding(sample));
    EXPECT_TRUE(fake::world().log.empty());
    EXPECT_EQ(fake::host().lock_calls, 0);
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
    EXPECT_EQ(sample->underrun_count.load(), 0);

    BUFFER_REGIONS regions{};
    // With no buffer there is nothing to lock, so the answer is 0, and a play makes no DirectSound
    // call yet leaves the cursor mark in place.
    EXPECT_EQ(buffer_lock_region(holding(sample), 0, HALF_BUFFER_BYTES, &regions), 0);
    buffer_play(holding(sample));
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(BufferTest, ResetStopsSilencesAndRewindsWithTheSilenceOfTheSampleSize) {
    struct Case {
        int32_t bytes_per_sample;
        uint8_t silence;
    };
    // The fill byte follows the sample size: 8-bit PCM is unsigned, so its silence is the midpoint
    // 0x80, while wider samples are signed and rest at 0x00. Sizes 0 and 1 both take 0x80; 2, 3
    // and 4 take 0x00.
    const Case cases[] = {{.bytes_per_sample = 2, .silence = 0x00},
                          {.bytes_per_sample = 1, .silence = 0x80},
                          {.bytes_per_sample = 0, .silence = 0x80},
                          {.bytes_per_sample = 3, .silence = 0x00},
                          {.bytes_per_sample = 4, .silence = 0x00}};
    SAMPLE3D* sample = voice();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes_per_sample);
        sample->bytes_per_sample.store(c.bytes_per_sample);
        // 0x5A is neither silence value, so a byte the reset did not reach is counted as wrong in
        // both kinds of case. The moved cursor and the playing flag likewise make the rewind and
        // the stop visible.
        buffer->memory.assign(VOICE_BUFFER_BYTES, 0x5A);
        buffer->play_cursor = 20000;
        buffer->playing = true;
        fake::world().clear_log();
        buffer_reset(holding(sample));
        EXPECT_EQ(fake::world().texts(), halt_calls("buf1"));
        EXPECT_FALSE(buffer->playing);
        EXPECT_EQ(buffer->play_cursor, 0u);
        // Mismatches are counted and checked once, so a bad fill gives one failure with a number
        // rather than one for each byte of the buffer.
        size_t wrong = 0;
        for (uint8_t byte : buffer->memory) {
            wrong += byte != c.silence;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_F(BufferTest, ALostBufferIsRestoredAndTheCallRepeatedEachInItsOwnLock) {
    SAMPLE3D* sample = voice();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    // The scripted answers are used up one per call: lost, lost, then done. That gives three Stops
    // with a Restore between each pair, five calls in all, and the lock count of 5 shows that no
    // two shared a hold.
    buffer->script["Stop"] = {DSERR_BUFFERLOST, DSERR_BUFFERLOST, DS_OK};
    buffer_stop(holding(sample));
    EXPECT_EQ(fake::world().texts(),
              (std::vector<std::string>{"buf1.Stop()", "buf1.Restore()", "buf1.Stop()",
                                        "buf1.Restore()", "buf1.Stop()"}));
    EXPECT_EQ(fake::host().lock_calls, 5);

    // The silence fill restores inside the hold of its Lock.
    fake::world().clear_log();
    fake::host().lock_calls = 0;
    // A single lost answer gives four calls but only two holds: the first covers Lock and Restore,
    // the second covers the repeated Lock and its Unlock.
    buffer->script["Lock"] = {DSERR_BUFFERLOST};
    buffer_silence(holding(sample));
    EXPECT_EQ(fake::world().texts(),
              (std::vector<std::string>{"buf1.Lock(0,32768,0)", "buf1.Restore()",
                                        "buf1.Lock(0,32768,0)", "buf1.Unlock(0,32768,-1,0)"}));
    EXPECT_EQ(fake::host().lock_calls, 2);

    // Other failures are not repeated.
    fake::world().clear_log();
    // This code is a general failure, not a lost buffer, so a Restore could not help; the log must
    // hold the one call and nothing after it.
    buffer->script["SetCurrentPosition"] = {static_cast<HRESULT>(0x80004005u)};
    buffer_rewind(holding(sample));
    EXPECT_EQ(fake::world().texts(), std::vector<std::string>{"buf1.SetCurrentPosition(0)"});
}

// Sets the bound on the repeats. Without one, a buffer that never comes back would keep the caller
// in the loop for good.
TEST_F(BufferTest, ABufferThatStaysLostIsGivenUpAfterAFewRestores) {
    struct Case {
        const char* method;
        std::function<void(const HELD_VOICE&)> operation;
    };
    const Case cases[] = {
        {.method = "Stop", .operation = buffer_stop},
        {.method = "SetCurrentPosition", .operation = buffer_rewind},
        {.method = "Play", .operation = buffer_play},
        {.method = "Lock",
         .operation =
             [](const HELD_VOICE& s) {
                 // Giving up must be told to the caller as 0, or it would go on to write through
                 // regions that were never filled in.
                 BUFFER_REGIONS regions{};
                 EXPECT_EQ(buffer_lock_region(s, HALF_BUFFER_BYTES, HALF_BUFFER_BYTES, &regions),
                           0);
             }},
        {.method = "Unlock",
         .operation =
             [](const HELD_VOICE& s) {
                 BUFFER_REGIONS regions{};
                 buffer_unlock_region(s, &regions);
             }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        SAMPLE3D* sample = voice();
        fake::FakeBuffer* buffer = fake_buffer(sample);
        // Unlike a script entry, a sticky answer is not used up, so each repeat of the method
        // meets a lost buffer again.
        buffer->sticky[c.method] = DSERR_BUFFERLOST;
        c.operation(holding(sample));
        int calls = 0;
        int restores = 0;
        for (const fake::Call& call : fake::world().log) {
            calls += call.method == c.method;
            restores += call.method == "Restore";
        }
        // Five attempts with a Restore between them make 5 + 4 = 9 calls, each in its own lock. No
        // Restore follows the fifth failure, since no attempt would come after it.
        EXPECT_EQ(calls, 5);
        EXPECT_EQ(restores, 4);
        EXPECT_EQ(fake::host().lock_calls, 9);
        entries.release(sample);
    }

    // The silence fill writes nothing when it gives up.
    SAMPLE3D* sample = voice();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    buffer->memory.assign(VOICE_BUFFER_BYTES, 0x5A);
    buffer->sticky["Lock"] = DSERR_BUFFERLOST;
    buffer_silence(holding(sample));
    // The nine calls are again five Locks and four Restores. The last one being a Lock shows that
    // no Unlock was sent for a lock that was never granted.
    EXPECT_EQ(fake::world().texts().size(), 9u);
    EXPECT_EQ(fake::world().texts().back(), buffer->name + ".Lock(0,32768,0)");
    EXPECT_EQ(buffer->memory[0], 0x5A);
    EXPECT_EQ(buffer->memory[VOICE_BUFFER_BYTES - 1], 0x5A);
}

// A Lock's answer is written into only when it describes exactly the bytes
// asked for; a success that does not is unlocked as it was handed out, and
// a failure is not unlocked at all.
TEST_F(BufferTest, ALockAnswerIsUsedOnlyWhenItDescribesTheRequest) {
    constexpr HRESULT INVALID = static_cast<HRESULT>(0x80070057u);
    constexpr int64_t NONE = fake::NO_ADDRESS;
    constexpr DWORD HALF = HALF_BUFFER_BYTES;
    struct Case {
        const char* what;
        fake::LockAnswer answer;
        bool usable;
        const char* unlock; // "" when no Unlock is due
    };
    // Each answer gives the result, then offset and length of the first region and of the second;
    // a missing address shows as -1 in the logged Unlock. In the wrapping row, 0xFFFFF000 + 0x5000
    // is 0x100004000, which cut to 32 bits is 0x4000, exactly the 16384 asked for. A check of the
    // sum alone would accept it, so each length has to be held against the request too.
    const Case cases[] = {
        {"one whole region", {DS_OK, 0, HALF, NONE, 0}, true, "Unlock(0,16384,-1,0)"},
        {"two regions that make the request",
         {DS_OK, 8192, 8192, 0, 8192},
         true,
         "Unlock(8192,8192,0,8192)"},
        {"a success code other than 0", {1, 0, HALF, NONE, 0}, false, "Unlock(0,16384,-1,0)"},
        {"a failure", {INVALID, 0, HALF, NONE, 0}, false, ""},
        {"lengths that add up only by wrapping",
         {DS_OK, 0, 0xFFFFF000u, 0, HALF + 0x1000u},
         false,
         "Unlock(0,4294963200,0,20480)"},
        {"a first region longer than asked",
         {DS_OK, 0, HALF + 1, NONE, 0},
         false,
         "Unlock(0,16385,-1,0)"},
        {"regions short of the request",
         {DS_OK, 0, HALF - 2, NONE, 0},
         false,
         "Unlock(0,16382,-1,0)"},
        {"no first address", {DS_OK, NONE, HALF, NONE, 0}, false, "Unlock(-1,16384,-1,0)"},
        {"no second address for a second length",
         {DS_OK, 0, 8192, NONE, 8192},
         false,
         "Unlock(0,8192,-1,8192)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SAMPLE3D* sample = voice();
        fake::FakeBuffer* buffer = fake_buffer(sample);
        buffer->lock_answers.push_back(c.answer);
        BUFFER_REGIONS regions{};
        EXPECT_EQ(buffer_lock_region(holding(sample), 0, HALF_BUFFER_BYTES, &regions),
                  c.usable ? 1 : 0);
        // The test unlocks only what it was told it may use. For the refused successes the
        // expected Unlock must therefore come from buffer_lock_region itself, as the caller,
        // answered 0, has nothing to give back.
        if (c.usable) {
            buffer_unlock_region(holding(sample), &regions);
        }
        std::vector<std::string> expected{buffer->name + ".Lock(0,16384,0)"};
        if (*c.unlock != '\0') {
            expected.push_back(buffer->name + "." + c.unlock);
        }
        EXPECT_EQ(fake::world().texts(), expected);
    }
}

// The silence fill writes only a whole buffer handed back in one region.
TEST_F(BufferTest, TheSilenceFillWritesOnlyTheWholeBufferInOneRegion) {
    constexpr int64_t NONE = fake::NO_ADDRESS;
    struct Case {
        const char* what;
        fake::LockAnswer answer;
        bool written;
        const char* unlock;
    };
    // This is stricter than the lock of a half: the two halves add up to the full 32768 bytes and
    // would pass there, but the fill takes one region starting at a real address or nothing.
    const Case cases[] = {
        {"the whole buffer", {DS_OK, 0, VOICE_BUFFER_BYTES, NONE, 0}, true, "Unlock(0,32768,-1,0)"},
        {"a success code other than 0",
         {1, 0, VOICE_BUFFER_BYTES, NONE, 0},
         false,
         "Unlock(0,32768,-1,0)"},
        {"a failure",
         {static_cast<HRESULT>(0x80070057u), 0, VOICE_BUFFER_BYTES, NONE, 0},
         false,
         ""},
        {"two halves",
         {DS_OK, HALF_BUFFER_BYTES, HALF_BUFFER_BYTES, 0, HALF_BUFFER_BYTES},
         false,
         "Unlock(16384,16384,0,16384)"},
        {"no address", {DS_OK, NONE, VOICE_BUFFER_BYTES, NONE, 0}, false, "Unlock(-1,32768,-1,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SAMPLE3D* sample = voice();
        fake::FakeBuffer* buffer = fake_buffer(sample);
        buffer->memory.assign(VOICE_BUFFER_BYTES, 0x5A);
        buffer->lock_answers.push_back(c.answer);
        fake::host().lock_calls = 0;
        buffer_silence(holding(sample));
        // A byte near the start and the very last one are enough to tell a full fill from none;
        // 0x5A still standing means the answer was refused before any write.
        EXPECT_EQ(buffer->memory[100], c.written ? 0x00 : 0x5A);
        EXPECT_EQ(buffer->memory[VOICE_BUFFER_BYTES - 1], c.written ? 0x00 : 0x5A);
        std::vector<std::string> expected{buffer->name + ".Lock(0,32768,0)"};
        if (*c.unlock != '\0') {
            expected.push_back(buffer->name + "." + c.unlock);
        }
        EXPECT_EQ(fake::world().texts(), expected);
        EXPECT_EQ(fake::host().lock_calls, 1) << "the Unlock is in the Lock's bracket";
    }
}

TEST_F(BufferTest, LockAndUnlockOfAHalfPassTheRegionsThrough) {
    SAMPLE3D* sample = voice();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    BUFFER_REGIONS regions{};
    ASSERT_EQ(buffer_lock_region(holding(sample), HALF_BUFFER_BYTES, HALF_BUFFER_BYTES, &regions),
              1);
    // The pointer leads straight into the buffer's own memory, half way in, so what a caller
    // writes there needs no further copy. An undivided lock leaves the second region null with
    // length 0.
    EXPECT_EQ(regions.first, buffer->memory.data() + HALF_BUFFER_BYTES);
    EXPECT_EQ(regions.first_length, HALF_BUFFER_BYTES);
    EXPECT_EQ(regions.second, nullptr);
    EXPECT_EQ(regions.second_length, 0u);
    buffer_unlock_region(holding(sample), &regions);
    EXPECT_EQ(fake::world().texts(), (std::vector<std::string>{"buf1.Lock(16384,16384,0)",
                                                               "buf1.Unlock(16384,16384,-1,0)"}));
}

TEST_F(BufferTest, PlayMarksTheVoiceFreshlyStartedEvenWhenPlayFails) {
    SAMPLE3D* sample = voice();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    buffer->script["Play"] = {static_cast<HRESULT>(0x80004005u)};
    // Both fields start from stale values, so the checks below show that the mark is set whatever
    // Play answers. The 1 in the logged Play is the looping flag, without which the buffer would
    // stop at its end.
    sample->last_play_cursor.store(1234);
    sample->underrun_count.store(3);
    buffer_play(holding(sample));
    EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
    EXPECT_EQ(sample->underrun_count.load(), 0);
    EXPECT_EQ(fake::world().texts(), std::vector<std::string>{"buf1.Play(0,0,1)"});
    EXPECT_FALSE(buffer->playing);
}

TEST_F(BufferTest, ReleaseGivesUpThe3DInterfaceBeforeTheBufferUnderOneLock) {
    SAMPLE3D* sample = voice();
    fake::FakeBuffer* buffer = fake_buffer(sample);
    fake::FakeBuffer3D* buffer_3d = fake::buffer_3d_of(sample->buffer_3d.load());
    release_buffers(holding(sample));
    EXPECT_EQ(buffer_3d->refs, 0);
    EXPECT_EQ(buffer->refs, 0);
    // The pointers must be cleared along with the references; otherwise a second release of the
    // same voice would give up objects it no longer owns.
    EXPECT_EQ(sample->buffer.load(), nullptr);
    EXPECT_EQ(sample->buffer_3d.load(), nullptr);
    EXPECT_EQ(fake::host().lock_calls, 1);

    // A buffer without its 3D interface goes alone; with neither, only the lock.
    give_3d_buffer(*sample);
    // The test keeps its own pointer before clearing the voice's, so that it can show afterwards
    // that an interface the voice does not hold is left alone.
    IDirectSound3DBuffer* second_3d = sample->buffer_3d.load();
    sample->buffer_3d.store(nullptr);
    fake::host().lock_calls = 0;
    release_buffers(holding(sample));
    EXPECT_EQ(fake::world().buffers[1]->refs, 0);
    EXPECT_EQ(fake::buffer_3d_of(second_3d)->release_calls, 0);
    // The voice now holds neither object. The lock is still taken, which brings the count to 2,
    // but the buffer's release count stays at 1.
    release_buffers(holding(sample));
    EXPECT_EQ(fake::host().lock_calls, 2);
    EXPECT_EQ(fake::world().buffers[1]->release_calls, 1);
}

} // namespace
