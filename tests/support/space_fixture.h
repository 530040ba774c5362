#pragma once

#include "engine/provider.h"
#include "engine/slots.h"
#include "engine/timing.h"
#include "tests/support/voice_fixture.h"

// The 3D entries on an active provider: its listener, and voices allocated
// through the entries, with a 3D buffer handed over as binding data hands it
// over where the test wants one.
class SpaceTest : public VoiceTest {
  protected:
    // One wake of the position service, through the host's timer that
    // activation started for it.
    static void position_tick() {
        const auto& timers = fake::host().timers;
        for (size_t i = 0; i < timers.size(); ++i) {
            if (timers[i].period_us == POSITION_PERIOD_US && timers[i].started &&
                !timers[i].released) {
                fake::fire_timer(static_cast<uint32_t>(i + 1));
                return;
            }
        }
        ADD_FAILURE() << "no position timer running";
    }

    // The listener the activation opened. The DirectSound log is cleared.
    static fake::FakeListener* hold_listener() {
        fake::world().clear_log();
        return fake::world().listeners.back();
    }

    // Activates again with the trace on, so that what is left out or failed
    // is told.
    void activate_traced() {
        ASSERT_EQ(entries.activate(0), 0);
        fake::host().trace_switch = "1";
        ASSERT_EQ(entries.activate(1), 0);
    }

    // A voice as the 3D entries see it after an allocation: with no data yet.
    SAMPLE3D& allocated_voice() {
        SAMPLE3D* voice = entries.allocate();
        EXPECT_NE(voice, nullptr) << "no free slot";
        return *voice;
    }
};
