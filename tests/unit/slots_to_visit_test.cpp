// Which slots a tick visits: every voice that plays or still holds a last
// cursor is served at each tick, however it came to need it and whatever
// another thread did meanwhile; an idle slot is passed over without a call.

#include <string>
#include <vector>

#include "engine/slots_to_visit.h"
#include "engine/stream.h"
#include "tests/support/voice_fixture.h"

namespace {

class VisitTest : public VoiceTest {
  protected:
    // Allocated voices with data, in slot order.
    std::vector<SAMPLE3D*> voices(int n) {
        std::vector<SAMPLE3D*> made;
        for (int i = 0; i < n; ++i) {
            made.push_back(voice_with_data(100000));
        }
        return made;
    }

    static std::string name_of(const SAMPLE3D* sample) {
        return fake_buffer(sample)->name;
    }

    // How many times the last tick read the voice's cursor.
    static size_t cursor_reads(const SAMPLE3D* sample) {
        size_t reads = 0;
        for (const std::string& text : fake::world().texts(name_of(sample))) {
            reads += text == name_of(sample) + ".GetCurrentPosition()" ? 1 : 0;
        }
        return reads;
    }
};

TEST_F(VisitTest, EveryStartedVoiceIsServedAtEveryTickAndAnIdleOneNever) {
    const std::vector<SAMPLE3D*> all = voices(8);
    tick_alone(); // the walk after activation
    EXPECT_TRUE(fake::world().log.empty());

    // Started by start and by resume, at slots apart and side by side.
    entries.start(all[0]);
    entries.start(all[5]);
    entries.start(all[6]);
    entries.set_offset(all[7], 1000);
    entries.resume(all[7]);
    for (int t = 0; t < 3; ++t) {
        tick_alone();
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE("tick " + std::to_string(t) + ", slot " + std::to_string(i));
            const bool playing = i == 0 || i >= 5;
            EXPECT_EQ(cursor_reads(all[i]), playing ? 1u : 0u);
        }
    }

    // Stopped, ended, released: no call from the next tick on, however long
    // its bit stayed set; the slot, allocated and started again, is served.
    entries.stop(all[0]);
    entries.end(all[5]);
    entries.release(all[6]);
    for (int t = 0; t < 2; ++t) {
        tick_alone();
        EXPECT_EQ(fake::world().texts(), std::vector<std::string>{"buf8.GetCurrentPosition()"});
    }
    SAMPLE3D* again = voice_with_data(100000);
    ASSERT_EQ(again, all[6]);
    entries.start(again);
    entries.resume(all[0]);
    tick_alone();
    EXPECT_EQ(cursor_reads(all[0]), 1u);
    EXPECT_EQ(cursor_reads(again), 1u);
    EXPECT_EQ(cursor_reads(all[5]), 0u);
}

TEST_F(VisitTest, AVoiceStartedDuringATickIsServedByTheNextAtTheLatest) {
    // Started from another host thread while the tick is at slot 1: one
    // ahead is served at this tick, one behind from the next; both once.
    const std::vector<SAMPLE3D*> all = voices(6);
    entries.start(all[1]);
    tick_alone();
    fake::world().clear_log();
    bool started = false;
    fake::world().on_call = [&](const fake::Call& call) {
        if (!started && call.object == "buf2" && call.method == "GetCurrentPosition") {
            started = true;
            entries.start(all[0]);
            entries.start(all[4]);
        }
    };
    stream_service(0);
    fake::world().on_call = nullptr;
    ASSERT_TRUE(started);
    EXPECT_EQ(cursor_reads(all[4]), 1u) << "its slot was still ahead";
    EXPECT_NE(all[4]->last_play_cursor.load(), NO_PLAY_CURSOR);
    EXPECT_EQ(cursor_reads(all[0]), 0u) << "its slot had been passed";
    tick_alone();
    for (int i : {0, 1, 4}) {
        EXPECT_EQ(cursor_reads(all[i]), 1u) << "slot " << i;
    }
}

TEST_F(VisitTest, AStartThatLandsWhileTheServiceDropsItsSlotKeepsItServed) {
    // The service read the slot idle, and the start came before it cleared
    // the bit: the clear must not lose the voice.
    const std::vector<SAMPLE3D*> all = voices(3);
    tick_alone();
    entries.start(all[2]);
    EXPECT_FALSE(stop_visiting(voice_for(all[2])));
    tick_alone();
    EXPECT_EQ(cursor_reads(all[2]), 1u);

    // An idle one is dropped for good.
    entries.stop(all[2]);
    EXPECT_TRUE(stop_visiting(voice_for(all[2])));
    tick_alone();
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(VisitTest, AVoiceThatStopsPlayingWithItsCursorSetHasItClearedAtTheNextTick) {
    // However its status came to change, a voice left with a cursor is
    // visited once more to clear it, as every voice that does not play is.
    const std::vector<SAMPLE3D*> all = voices(4);
    entries.start(all[3]);
    tick_alone();
    ASSERT_NE(all[3]->last_play_cursor.load(), NO_PLAY_CURSOR);
    all[3]->status.store(STATUS_DONE);
    tick_alone();
    EXPECT_EQ(all[3]->last_play_cursor.load(), NO_PLAY_CURSOR);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST_F(VisitTest, TheFirstTickAfterAnActivationClearsTheCursorOfEverySlot) {
    // Activation clears the records to a cursor of 0, which no allocation
    // has touched since; the first tick leaves every slot with none, and
    // so again after a deactivation with voices that played.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("activation " + std::to_string(round + 1));
        tick_alone();
        for (int i = 0; i < MAX_SLOTS; ++i) {
            EXPECT_EQ(slot_table[i].last_play_cursor.load(), NO_PLAY_CURSOR) << "slot " << i;
        }
        EXPECT_TRUE(fake::world().log.empty());
        const std::vector<SAMPLE3D*> all = voices(3);
        entries.start(all[0]);
        entries.start(all[2]);
        tick_alone();
        ASSERT_EQ(entries.activate(0), 0);
        ASSERT_EQ(entries.activate(1), 0);
        fake::world().buffers.clear();
        fake::world().buffers_made = 0;
    }
}

} // namespace
