// The streaming tick's cost in figures the machine's load cannot move, for
// tools/tick_counts.py to read under valgrind: the instructions of healthy
// ticks (a cursor read, nothing to refill) and of refill ticks, of the
// provider and of the call floor (tests/bench/calls_floor.h), at 1 and 64
// playing voices and two rates; and where each counted tick begins and ends,
// so that a trace of its memory accesses can be cut into ticks.
//
// The voices play as under a real timer: every tick is STREAM_TICK_MS of
// the fake's clock later, and each buffer's play cursor is where the voice
// has got to by then, so that a refill comes after as many healthy ticks as
// a half lasts at the rate. The provider and the floor each follow their own
// such timeline on the same fake buffers.
//
//   tick_counts [ticks [voices rate]]: per voice count and rate (1 and 64
//   voices at 22050 and 44100 Hz, or the one given), ticks of each kind of
//   run (default 400); prints what a trace reader needs to know.

#include <valgrind/callgrind.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/provider.h"
#include "engine/records.h"
#include "engine/stream.h"
#include "engine/timing.h"
#include "tests/bench/bench_scene.h"
#include "tests/bench/calls_floor.h"
#include "tests/fakes/fake_host.h"

namespace {

constexpr uint32_t SOUND_BYTES = 32 << 10;
constexpr uint32_t BYTES_PER_SAMPLE = 2;

// The floor's own data, in static storage as the provider's is, so that the
// trace reader can tell its lines.
struct alignas(64) FLOOR {
    int count;
    bench::FLOOR_VOICE voices[bench::VOICES];
};
FLOOR floor_data;

// A store to phase_marks[i] begins run i; one to tick_marks[0] a counted
// tick, one to tick_marks[1] its end. The trace reader finds them by address.
// Four runs (provider and floor, healthy and refill) for each of two voice
// counts and two rates.
volatile uint8_t phase_marks[4 * 2 * 2];
volatile uint8_t tick_marks[2];
int phases = 0;

__attribute__((noinline)) void floor_tick() {
    for (int v = 0; v < floor_data.count; ++v) {
        bench::floor_stream_voice(floor_data.voices[v]);
    }
}

} // namespace

// The counted ticks, each one call of a tick that is not counted otherwise:
// callgrind collects inside these alone (tools/tick_counts.py:
// --toggle-collect), so that a count holds the tick and nothing of the loop
// around it.
extern "C" __attribute__((noinline)) void counted_provider_tick() {
    stream_service(0);
}

extern "C" __attribute__((noinline)) void counted_floor_tick() {
    floor_tick();
}

namespace {

// Where the play cursor of a voice started at tick 0 is at tick n.
DWORD cursor_at(uint64_t tick, uint32_t rate) {
    const uint64_t samples = tick * STREAM_TICK_MS * rate / 1000;
    return static_cast<DWORD>(samples * BYTES_PER_SAMPLE % VOICE_BUFFER_BYTES);
}

bool crosses(DWORD from, DWORD to) {
    return (from > HALF_BUFFER_BYTES) != (to > HALF_BUFFER_BYTES);
}

enum class Kind { none, healthy, refill };

// One follower of the voices' timeline: the provider or the floor.
struct Timeline {
    bool provider;
    uint64_t tick = 0;
};

// Runs `ticks` ticks of the timeline, counting those of `kind`; answers the
// ticks counted.
uint64_t run(bench::Scene& scene, Timeline& line, uint32_t rate, uint64_t ticks, Kind kind) {
    uint64_t counted = 0;
    for (uint64_t i = 0; i < ticks; ++i) {
        const DWORD before = cursor_at(line.tick, rate);
        ++line.tick;
        const DWORD cursor = cursor_at(line.tick, rate);
        scene.set_cursors(cursor);
        fake::host().now_ms = 1000 + static_cast<uint32_t>(line.tick * STREAM_TICK_MS);
        const bool refill = crosses(before, cursor);
        const bool count = (kind == Kind::refill && refill) || (kind == Kind::healthy && !refill);
        if (count) {
            ++counted;
            tick_marks[0] = 1;
        }
        if (count) {
            line.provider ? counted_provider_tick() : counted_floor_tick();
        } else if (line.provider) {
            stream_service(0);
        } else {
            floor_tick();
        }
        if (count) {
            tick_marks[1] = 1;
        }
    }
    return counted;
}

// One counted run: its ticks of `kind`, then callgrind's figures dumped
// under a name that says what they are and how many voice-ticks they hold.
void counted_run(bench::Scene& scene, Timeline& line, uint32_t rate, uint64_t ticks, Kind kind) {
    const int phase = phases++;
    phase_marks[phase] = 1;
    const uint64_t counted = run(scene, line, rate, ticks, kind);
    const int voices = scene.voices();
    const std::string name = std::string(line.provider ? "provider" : "floor") + " " +
                             (kind == Kind::healthy ? "healthy" : "refill") +
                             " voices=" + std::to_string(voices) + " rate=" + std::to_string(rate) +
                             " voice_ticks=" + std::to_string(counted * voices);
    CALLGRIND_DUMP_STATS_AT(name.c_str());
    std::printf("phase %d %s\n", phase, name.c_str());
}

bool measure(int voices, uint32_t rate, uint64_t ticks) {
    bench::Scene scene(voices, SOUND_BYTES, rate);
    if (scene.error() != nullptr) {
        std::fprintf(stderr, "tick_counts: %s\n", scene.error());
        return false;
    }
    floor_data.count = voices;
    for (int v = 0; v < voices; ++v) {
        floor_data.voices[v] = scene.floor_voice(v);
    }
    // Both timelines begin where the scene left the voices, and run two
    // trips through the buffer before anything is counted.
    const uint64_t warm =
        2 * VOICE_BUFFER_BYTES / (rate * BYTES_PER_SAMPLE / STREAM_CALLS_PER_SECOND) + 2;
    Timeline provider{true};
    Timeline floor{false};
    run(scene, provider, rate, warm, Kind::none);
    run(scene, floor, rate, warm, Kind::none);
    for (Timeline* line : {&provider, &floor}) {
        counted_run(scene, *line, rate, ticks, Kind::healthy);
        counted_run(scene, *line, rate, ticks, Kind::refill);
    }
    if (const char* fault = bench::fakes_fault()) {
        std::fprintf(stderr, "tick_counts: %s\n", fault);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const uint64_t ticks = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400;
    std::printf("provider_state %p\n", static_cast<void*>(&provider_state));
    std::printf("floor %p %zu\n", static_cast<void*>(&floor_data), sizeof floor_data);
    std::printf("phase_marks %p %zu\n",
                static_cast<const void*>(const_cast<const uint8_t*>(phase_marks)),
                sizeof phase_marks);
    std::printf("tick_marks %p\n",
                static_cast<const void*>(const_cast<const uint8_t*>(tick_marks)));
    if (argc > 3) {
        return measure(std::atoi(argv[2]), static_cast<uint32_t>(std::atoi(argv[3])), ticks) ? 0
                                                                                             : 1;
    }
    for (const int voices : {1, bench::VOICES}) {
        for (const uint32_t rate : {22050u, 44100u}) {
            if (!measure(voices, rate, ticks)) {
                return 1;
            }
        }
    }
    return 0;
}
