#include <cstdint>
#include <cstring>

#include "engine/provider.h"
#include "engine/records.h"
#include "host/host_library.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/driver/entries.h"
#include "tests/fuzz/driver/faults.h"
#include "tests/fuzz/driver/operations.h"
#include "tests/fuzz/driver/scripted_answers.h"
#include "tests/fuzz/driver/steps.h"
#include "tests/fuzz/driver/timers.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/predictions.h"

namespace fuzz {

namespace {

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
    // A clock set back restarts the provider's give-up wait from the new
    // time, which may then come sooner on the clock than the wait first did.
    const bool back = static_cast<int32_t>(clock - before) < 0;
    for (Voice& v : it->voices) {
        v.watch.written_known = v.watch.written_known && !back;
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

void set_preference(Input& in) {
    static const uint32_t prefs[] = {PREF_DEFAULT_VOLUME, PREF_LOCK_DIRECTSOUND,
                                     PREF_DIRECTSOUND_READY, PREF_USE_WAVEOUT};
    fake::host().preferences[prefs[in.pick(4)]] = static_cast<int32_t>(int_from(in));
}

// The host with or without DirectSound output to lend.
void host_output(Input& in) {
    auto& host = fake::host();
    const uint32_t c = in.pick(4);
    host.direct_sound = c == 1 ? nullptr : fake::world().ds->com();
    host.primary_buffer = c == 2 ? nullptr : fake::world().primary->com();
}

// An entry while another thread holds the voice: it must wait with the
// mutex given up, and get the voice once the holder lets go.
void hold(Input& in) {
    SAMPLE3D* held = slot(in.u8());
    held->busy.fetch_add(1);
    it->hold_slot = slot_of(held);
    it->hold_sleeps = 1 + static_cast<int>(in.pick(6));
    it->tick_while_waiting = in.pick(2) == 0;
    // The service finds the voice held and leaves it alone, every field.
    SAMPLE3D before;
    std::memcpy(&before, held, sizeof before);
    stream_tick();
    check_left_alone(before, held);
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
}
} // namespace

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
    case Step::PREFERENCE:
        set_preference(in);
        break;
    case Step::HOST_OUTPUT:
        host_output(in);
        break;
    case Step::HOLD:
        hold(in);
        break;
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

} // namespace fuzz
