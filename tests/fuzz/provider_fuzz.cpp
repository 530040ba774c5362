// Drives every registered entry of both tables, the two timer services, the
// clock, the host's preferences and every answer of the fake DirectSound
// (result codes of every method, Lock regions and lengths, play cursors,
// success without an object) in any order with any arguments, and checks
// after every step what must hold whatever the host or DirectSound does:
// nothing read or written outside the data, the regions a Lock answering
// DS_OK handed out, or in data the host has let go of (ASan, with each
// buffer's memory poisoned outside what is locked); every call returns; no busy counter or
// lock left taken; each tick reads the cursor of every playing voice it holds
// exactly once; each play reports its end at most once, and a play that runs
// out of data, or that stops making progress, reports its end and stops
// playing within a bound the harness works out from the answers it drew; no
// play is ended before the refills DirectSound took can have played its data,
// unless it stopped making progress; a voice heard out stays heard out; a
// handle that is not a voice changes nothing; a voice never plays without a
// buffer; and a deactivation leaves every DirectSound object the provider
// obtained released exactly once.
//
// The input is read front to back as a list of steps, numbered by
// operations.def; bytes past its end read as 0, so every input is a valid
// program.
//
// The parts, each a folder:
//   model/   what the harness believes of each voice, play and buffer, and
//            what the fake is about to answer (knows nothing of the rest);
//   checks/  the invariants, and the report of one broken;
//   driver/  the input read as steps and entries, the faults and answers it
//            plants, the timers and the hooks the fakes call back.

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>

#include "engine/provider.h"
#include "engine/testing.h"
#include "entries/dll_main.h"
#include "host/host_library.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"
#include "tests/fuzz/checks/checks.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/driver/entries.h"
#include "tests/fuzz/driver/fake_hooks.h"
#include "tests/fuzz/driver/input.h"
#include "tests/fuzz/driver/steps.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/memory.h"
#include "tests/fuzz/model/plays.h"

namespace {

constexpr int MAX_STEPS = 3000;

} // namespace

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Iteration iteration;
    it = &iteration;

    fake::reset_host();
    fake::reset_world();
    reset_provider();
    fake::host().on_sleep = on_sleep;
    fake::host().keep_timeline = false; // nothing here reads it
    fake::world().on_call = on_call;
    iteration.stray.status = STATUS_DONE;

    Input in{data, size};
    it->input = &in;
    fake::host().preferences[PREF_LOCK_DIRECTSOUND] = in.u8() < 240 ? 1 : 0;
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    resolve_entries();

    for (int step = 0; step < MAX_STEPS && !in.empty(); ++step) {
        run_step(in);
    }

    // However the input ended, a deactivation must give everything back
    // before the data goes away.
    it->calls = 0;
    it->sleeps = 0;
    fake::host().preferences[PREF_LOCK_DIRECTSOUND] = 1;
    if (provider_state.activated != 0) {
        if (e.activate(0) != 0) {
            fail("final deactivation failed");
        }
        forget_voices();
        check_step();
        check_deactivated();
    }
    fake::host().on_sleep = nullptr;
    fake::world().on_call = nullptr;
    unguard_buffers();
    for (const Block& block : iteration.blocks) {
        ASAN_UNPOISON_MEMORY_REGION(block.bytes.get(), block.length);
    }
    it = nullptr;
    return 0;
}
