/*
 * Compares the provider's slots and listener with the fake DirectSound and fake host, which count
 * references, releases, locks and timers. check_step and check_deactivated look at the state an
 * entry leaves behind and both end in check_objects, which walks every fake object. check_wait and
 * count_call run during a step instead and raise the counters in the iteration that stop an
 * endless loop.
 */
#include <cstring>

#include "engine/provider.h"
#include "engine/records.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/model/iteration.h"

namespace fuzz {

namespace {

// Far above what any bounded step needs (64 voices, each a few bounded
// lost-buffer repeats), far below what an endless repeat reaches.
constexpr long MAX_CALLS_PER_STEP = 2000000;
// The sleep numbered 100001 in one step is the first to fail.
constexpr long MAX_SLEEPS_PER_STEP = 100000;

// Searches the listener and both pointers of every slot. Without the null test, a null pointer
// would match any empty slot and count as held.
bool held_by_provider(const void* com) {
    if (com == nullptr) {
        return false;
    }
    if (com == provider_state.listener_3d.load()) {
        return true;
    }
    for (const SAMPLE3D& s : slot_table) {
        if (com == s.buffer.load() || com == s.buffer_3d.load()) {
            return true;
        }
    }
    return false;
}

} // namespace

// The valid pairs are no release with one reference while held, and one release with none left
// afterwards. An object released once that still has a reference fails too, since an extra one was
// taken and never given back.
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
        fail("%d calls on released DirectSound objects", fake::calls_after_release());
    }
}

// Runs with no entry in progress, so every busy counter must be exactly 0. It also changes harness
// state, because check_ended closes the watch of a play that has stopped.
void check_step() {
    const fake::Host& host = fake::host();
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const SAMPLE3D& s = slot_table[i];
        if (s.busy.load() != 0) {
            fail("busy counter of voice %d left at %d between entries", i, s.busy.load());
        }
        if (status_low_byte_playing(s.status.load()) && s.buffer.load() == nullptr) {
            fail("voice %d plays without a buffer (status 0x%x)", i, s.status.load());
        }
        check_ended(i);
    }
    if (host.lock_depth != 0) {
        fail("ds_lock left taken (depth %d)", host.lock_depth);
    }
    if (host.lock_errors != 0) {
        fail("%d ds_unlock calls without ds_lock", host.lock_errors);
    }
    // Entries return with the host mutex held, while check_wait demands that it is not held during
    // a wait; an entry that waits must give it up and take it again.
    if (!host.mutex_held || host.mutex_errors != 0) {
        fail("host mutex not held on return (%d mutex errors)", host.mutex_errors);
    }
    if (fake::world().lock_violations != 0) {
        fail("%d DirectSound calls without the host lock preference 18 asks for",
             fake::world().lock_violations);
    }
    check_objects();
}

void check_deactivated() {
    for (int i = 0; i < MAX_SLOTS; ++i) {
        const SAMPLE3D& s = slot_table[i];
        // Another thread may allocate a voice that deactivation has freed,
        // but nothing may hold a buffer afterwards.
        if ((s.status.load() != STATUS_FREE && !it->other_thread_ran) ||
            s.buffer.load() != nullptr || s.buffer_3d.load() != nullptr) {
            fail("voice %d not free and empty after deactivation (status 0x%x)", i,
                 s.status.load());
        }
    }
    // The allowance for another thread covers one check only, so the next deactivation is judged
    // strictly unless that thread runs again.
    it->other_thread_ran = false;
    if (provider_state.listener_3d.load() != nullptr) {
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

void check_wait() {
    if (++it->sleeps > MAX_SLEEPS_PER_STEP) {
        fail("an entry keeps waiting: %ld sleeps in one step", it->sleeps);
    }
    // A wait made inside a callback is not counted as the service's own, even when the service is
    // running.
    if (it->stream_depth > 0 && it->callback_depth == 0) {
        fail("the streaming service waited");
    }
    if (fake::host().mutex_held) {
        fail("waited while holding the host mutex");
    }
    if (fake::host().lock_depth != 0) {
        fail("waited under ds_lock (depth %d)", fake::host().lock_depth);
    }
}

void count_call() {
    // all_calls serves the before and after comparison in NotAVoice; calls is the one held to the
    // step's limit.
    ++it->all_calls;
    if (++it->calls > MAX_CALLS_PER_STEP) {
        fail("a step keeps calling DirectSound: %ld calls", it->calls);
    }
}

void check_left_alone(const SAMPLE3D& before, const SAMPLE3D* held) {
    // Compares raw bytes, padding included, so before must be a byte copy of the record.
    if (std::memcmp(&before, held, sizeof before) != 0) {
        fail("the streaming service changed voice %d while an entry held it", it->hold_slot);
    }
}

} // namespace fuzz
