#include "tests/fuzz/driver/fake_hooks.h"
#include "engine/provider.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/driver/entries.h"
#include "tests/fuzz/driver/timers.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/observed_calls.h"

namespace fuzz {

void on_sleep() {
    check_wait();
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
    count_call();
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

} // namespace fuzz
