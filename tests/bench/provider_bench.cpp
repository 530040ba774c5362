// What the provider costs beyond the work it cannot avoid: the streaming
// tick against a bare copy of the same bytes at 64, 8 and 1 playing voices,
// the per-voice cost of ticks
// that copy nothing, and two entries against the DirectSound call each makes.
// The provider runs as the host drives it (load, activation, data binding,
// start, timer ticks) on the fake host and the fake DirectSound in its lean mode.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/records.h"
#include "engine/stream.h"
#include "entries/sample_handles.h"
#include "entries/vectors.h"
#include "entries/volume.h"
#include "tests/bench/bench_scene.h"
#include "tests/bench/calls_floor.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/support/object_handle.h"

namespace {

using bench::CURSOR_FIRST_HALF;
using bench::CURSOR_SECOND_HALF;
using bench::Scene;
using bench::VOICES;

bool scene_failed(benchmark::State& state, const Scene& scene) {
    if (scene.error() != nullptr) {
        state.SkipWithError(scene.error());
        return true;
    }
    return false;
}

void check_fakes(benchmark::State& state) {
    if (const char* fault = bench::fakes_fault()) {
        state.SkipWithError(fault);
    }
}

void per_voice(benchmark::State& state, int voices) {
    state.counters["per_voice"] = benchmark::Counter(
        voices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void set_crossing_cursors(Scene& scene, uint64_t crossing) {
    scene.set_cursors((crossing & 1) == 0 ? CURSOR_SECOND_HALF : CURSOR_FIRST_HALF);
}

// The tick alone: moving the fake's cursors is no part of it.
std::chrono::steady_clock::duration timed_tick(Scene& scene, uint64_t crossing) {
    set_crossing_cursors(scene, crossing);
    const auto t0 = std::chrono::steady_clock::now();
    stream_service(0);
    return std::chrono::steady_clock::now() - t0;
}

void copy_crossing(Scene& scene, uint64_t crossing, uint64_t source_crossing) {
    const uint32_t source = scene.source_offset(source_crossing);
    const uint32_t half = Scene::half_of(crossing);
    for (int v = 0; v < scene.voices(); ++v) {
        std::memcpy(scene.memory(v) + half, scene.sound(v) + source, HALF_BUFFER_BYTES);
    }
    benchmark::ClobberMemory();
}

// The bare copy of one crossing, timed as a tick is.
std::chrono::steady_clock::duration timed_copy(Scene& scene, uint64_t crossing, uint64_t shift) {
    const auto t0 = std::chrono::steady_clock::now();
    copy_crossing(scene, crossing, crossing + shift);
    return std::chrono::steady_clock::now() - t0;
}

// The calls floor of one crossing (tests/bench/calls_floor.h) on the same
// fake buffers. Moving the cursors is not timed.
std::chrono::steady_clock::duration
timed_calls_floor(Scene& scene, std::vector<bench::FLOOR_VOICE>& floor, uint64_t crossing) {
    set_crossing_cursors(scene, crossing);
    const auto t0 = std::chrono::steady_clock::now();
    for (bench::FLOOR_VOICE& voice : floor) {
        bench::floor_stream_voice(voice);
    }
    benchmark::ClobberMemory();
    return std::chrono::steady_clock::now() - t0;
}

// Every tick finds the cursors of all `voices` playing voices in the other
// half, so it refills as many halves of 16384 bytes; the other slots are
// free. Beside it, memcpy copies as many bytes between the same sounds and
// buffers. The two alternate in one loop, two ticks then two copies, each
// timed alike, so that a change in the machine's load falls on both, and
// each finds the bytes it copies as long untouched as the other: in the
// cache, the copies repeat the ticks' own pairs of source and half, last
// touched two steps before either; from memory, they read the sources half a
// trip through the sounds away, which the ticks last read as long ago as
// their own.
void tick_against_copy(benchmark::State& state, int voices, uint32_t data_bytes) {
    Scene scene(voices, data_bytes);
    if (scene_failed(state, scene)) {
        return;
    }
    const uint64_t trip = data_bytes / HALF_BUFFER_BYTES;
    const uint64_t shift = trip >= 8 ? trip / 2 : 0;
    const uint64_t locks_before = fake::world().calls[fake::LOCK];
    uint64_t crossing = 0;
    // The calls floor runs beside the copies in the cache only: from memory,
    // a third pass over the sources would change what the other two find.
    const bool with_floor = shift == 0;
    std::vector<bench::FLOOR_VOICE> floor;
    for (int v = 0; v < voices; ++v) {
        floor.push_back(scene.floor_voice(v));
    }
    const std::chrono::steady_clock::duration no_time{};
    std::chrono::steady_clock::duration ticks{}, copies{}, floors{};
    for (auto _ : state) {
        const auto tick_0 = timed_tick(scene, crossing);
        const auto tick_1 = timed_tick(scene, crossing + 1);
        const auto copy_0 = timed_copy(scene, crossing, shift);
        const auto copy_1 = timed_copy(scene, crossing + 1, shift);
        const auto floor_0 = with_floor ? timed_calls_floor(scene, floor, crossing) : no_time;
        const auto floor_1 = with_floor ? timed_calls_floor(scene, floor, crossing + 1) : no_time;
        crossing += 2;
        ticks += tick_0 + tick_1;
        copies += copy_0 + copy_1;
        floors += floor_0 + floor_1;
        state.SetIterationTime(
            std::chrono::duration<double>(tick_0 + tick_1 + copy_0 + copy_1 + floor_0 + floor_1)
                .count());
    }
    const double tick_us = std::chrono::duration<double, std::micro>(ticks).count();
    const double copy_us = std::chrono::duration<double, std::micro>(copies).count();
    const double floor_us = std::chrono::duration<double, std::micro>(floors).count();
    if (crossing != 0 && copy_us > 0.0) {
        state.counters["tick_us"] = tick_us / static_cast<double>(crossing);
        state.counters["copy_us"] = copy_us / static_cast<double>(crossing);
        state.counters["ratio"] = tick_us / copy_us;
    }
    if (crossing != 0 && floor_us > 0.0) {
        state.counters["floor_us"] = floor_us / static_cast<double>(crossing);
        state.counters["floor_ratio"] = tick_us / floor_us;
    }
    // One more tick: its refill shows that the ticks above kept to the
    // expected sources.
    const uint64_t floor_locks = with_floor ? crossing * static_cast<uint64_t>(voices) : 0;
    set_crossing_cursors(scene, crossing);
    stream_service(0);
    ++crossing;
    if (fake::world().calls[fake::LOCK] - locks_before - floor_locks !=
        crossing * static_cast<uint64_t>(voices)) {
        state.SkipWithError("a tick did not refill every voice");
    } else if (!scene.holds_last_refill(crossing)) {
        state.SkipWithError("a refill did not copy the expected bytes");
    }
    check_fakes(state);
}

// All 64 voices playing; the argument is each sound's size.
void BM_tick_against_copy(benchmark::State& state) {
    tick_against_copy(state, VOICES, static_cast<uint32_t>(state.range(0)));
}

// A few voices playing and the other slots free: what the tick costs when
// the copies are few. Arguments: the voices, each sound's size.
void BM_tick_against_copy_few(benchmark::State& state) {
    tick_against_copy(state, static_cast<int>(state.range(0)),
                      static_cast<uint32_t>(state.range(1)));
}

// 64 playing voices whose cursors stay in their half: nothing to refill.
void BM_tick_idle(benchmark::State& state) {
    Scene scene(VOICES, 2 * VOICE_BUFFER_BYTES);
    if (scene_failed(state, scene)) {
        return;
    }
    const uint64_t locks_before = fake::world().calls[fake::LOCK];
    for (auto _ : state) {
        stream_service(0);
    }
    per_voice(state, VOICES);
    if (fake::world().calls[fake::LOCK] != locks_before) {
        state.SkipWithError("an idle tick refilled");
    }
    check_fakes(state);
}

// Ticks over 64 free slots, none of which may be fed.
void time_free_slot_ticks(benchmark::State& state) {
    for (auto _ : state) {
        stream_service(0);
    }
    per_voice(state, MAX_SLOTS);
    if (fake::world().calls[fake::GET_CURRENT_POSITION] != 0) {
        state.SkipWithError("a free slot was fed");
    }
    check_fakes(state);
}

// An active provider with all 64 slots free.
void BM_tick_free_slots(benchmark::State& state) {
    Scene scene(0, 0);
    if (scene_failed(state, scene)) {
        return;
    }
    time_free_slot_ticks(state);
}

// All 64 slots free again after each was allocated and released, once
// voices have come and gone: a tick should cost what it costs on slots never
// handed out.
void BM_tick_released_slots(benchmark::State& state) {
    Scene scene(0, 0);
    if (scene_failed(state, scene)) {
        return;
    }
    SAMPLE3D* handed_out[MAX_SLOTS] = {};
    for (SAMPLE3D*& sample : handed_out) {
        sample = Y3D_allocate_3D_sample_handle();
    }
    for (SAMPLE3D* sample : handed_out) {
        Y3D_release_3D_sample_handle(sample);
    }
    if (handed_out[MAX_SLOTS - 1] == nullptr || Y3D_allocate_3D_sample_handle() != handed_out[0]) {
        state.SkipWithError("the slots were not all handed out and given back");
        return;
    }
    Y3D_release_3D_sample_handle(handed_out[0]);
    time_free_slot_ticks(state);
}

// The entry, on a voice that holds a buffer and its 3D interface.
void BM_set_3D_position(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene_failed(state, scene)) {
        return;
    }
    OBJECT3D* object = as_object(scene.sample(0));
    const uint64_t calls_before = fake::world().calls[fake::SET_POSITION];
    float x = 0.0f;
    for (auto _ : state) {
        Y3D_set_3D_position(object, x, 1.0f, 2.0f);
        x += 0.25f;
    }
    if (fake::world().calls[fake::SET_POSITION] - calls_before !=
            static_cast<uint64_t>(state.iterations()) ||
        fake::buffer_3d_of(scene.sample(0)->buffer_3d.load())->position.y != 1.0f) {
        state.SkipWithError("the position did not reach DirectSound");
    }
    check_fakes(state);
}

// The DirectSound call that entry makes, alone.
void BM_fake_SetPosition(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene_failed(state, scene)) {
        return;
    }
    IDirectSound3DBuffer* buffer_3d = scene.sample(0)->buffer_3d.load();
    float x = 0.0f;
    for (auto _ : state) {
        buffer_3d->vtbl->SetPosition(buffer_3d, x, 1.0f, 2.0f, DS3D_IMMEDIATE);
        x += 0.25f;
    }
}

void BM_set_3D_sample_volume(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene_failed(state, scene)) {
        return;
    }
    SAMPLE3D* sample = scene.sample(0);
    const uint64_t calls_before = fake::world().calls[fake::SET_VOLUME];
    int32_t volume = 0;
    for (auto _ : state) {
        Y3D_set_3D_sample_volume(sample, volume);
        volume = (volume + 1) & 127;
    }
    if (fake::world().calls[fake::SET_VOLUME] - calls_before !=
        static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("the volume did not reach DirectSound");
    }
    check_fakes(state);
}

void BM_fake_SetVolume(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene_failed(state, scene)) {
        return;
    }
    IDirectSoundBuffer* buffer = scene.sample(0)->buffer.load();
    LONG volume = 0;
    for (auto _ : state) {
        buffer->vtbl->SetVolume(buffer, -volume);
        volume = (volume + 79) % 10000;
    }
}

// 32 KiB of data per voice keeps sources and buffers in the cache, where the
// copy is cheapest and any overhead shows most; 1 MiB per voice streams from
// memory as long sounds do.
BENCHMARK(BM_tick_against_copy)
    ->Arg(32 << 10)
    ->Arg(1 << 20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
// At 1 and 8 voices the sounds from memory are larger, so that together
// they still outgrow the last-level cache as 64 sounds of 1 MiB do.
BENCHMARK(BM_tick_against_copy_few)
    ->Args({1, 32 << 10})
    ->Args({8, 32 << 10})
    ->Args({1, 64 << 20})
    ->Args({8, 8 << 20})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tick_idle);
BENCHMARK(BM_tick_free_slots);
BENCHMARK(BM_tick_released_slots);
BENCHMARK(BM_set_3D_position);
BENCHMARK(BM_fake_SetPosition);
BENCHMARK(BM_set_3D_sample_volume);
BENCHMARK(BM_fake_SetVolume);

// Prints the console table as usual, and keeps each benchmark's CPU time
// per iteration and its counters, one figure per repetition, for the summary
// at the end: "BM_tick_idle" for the time, "BM_tick_idle:per_voice" for a
// counter.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) {
                continue;
            }
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) {
                name += "/" + run.run_name.args;
            }
            figures_[name].push_back(run.cpu_accumulated_time * 1e9 /
                                     static_cast<double>(run.iterations));
            for (const auto& [counter, value] : run.counters) {
                figures_[name + ":" + counter].push_back(value.value);
            }
        }
    }

    // The median of a figure's repetitions, or a negative number.
    double median(const std::string& key) const {
        auto found = figures_.find(key);
        if (found == figures_.end() || found->second.empty()) {
            return -1.0;
        }
        std::vector<double> t = found->second;
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return n % 2 == 1 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2.0;
    }

    // The smallest and largest of a figure's repetitions.
    std::pair<double, double> range(const std::string& key) const {
        auto found = figures_.find(key);
        if (found == figures_.end() || found->second.empty()) {
            return {-1.0, -1.0};
        }
        const auto [low, high] = std::minmax_element(found->second.begin(), found->second.end());
        return {*low, *high};
    }

    size_t repetitions(const std::string& key) const {
        auto found = figures_.find(key);
        return found == figures_.end() ? 0 : found->second.size();
    }

  private:
    std::map<std::string, std::vector<double>> figures_;
};

// The tick against one of its floors: the bare copy ("ratio", "copy_us") or
// the same fake calls and copy ("floor_ratio", "floor_us"); a goal of 0 is
// none.
void print_ratio(const SummaryReporter& r, const char* what, const std::string& name,
                 const char* ratio_key, const char* floor_key, double goal) {
    const double ratio = r.median(name + ":" + ratio_key);
    if (ratio < 0.0) {
        std::printf("%-46s not measured\n", what);
        return;
    }
    const auto [low, high] = r.range(name + ":" + ratio_key);
    std::printf("%-46s %7.3f  (tick %.2f us, floor %.2f us; runs %.3f to %.3f)", what, ratio,
                r.median(name + ":tick_us"), r.median(name + ":" + floor_key), low, high);
    if (goal > 0.0) {
        std::printf("  goal <= %.2f: %s", goal, ratio <= goal ? "met" : "MISSED");
    }
    std::printf("\n");
}

void print_tick_ratio(const SummaryReporter& r, const char* what, const std::string& name,
                      double goal) {
    print_ratio(r, what, name, "ratio", "copy_us", goal);
}

void print_per_voice(const SummaryReporter& r, const char* what, const std::string& name,
                     int voices) {
    const double t = r.median(name);
    if (t < 0.0) {
        std::printf("%-46s not measured\n", what);
        return;
    }
    std::printf("%-46s %7.1f ns per voice (%.0f ns a tick)\n", what, t / voices, t);
}

void print_entry_ratio(const SummaryReporter& r, const char* what, const std::string& entry,
                       const std::string& call) {
    const double a = r.median(entry);
    const double b = r.median(call);
    if (a < 0.0 || b <= 0.0) {
        std::printf("%-46s not measured\n", what);
        return;
    }
    std::printf("%-46s %7.2f  (%.1f ns against %.1f ns: %.1f ns of its own)\n", what, a / b, a, b,
                a - b);
}

} // namespace

int main(int argc, char** argv) {
    // Sounds and buffers of 32 KiB and more get pages of their own, so that
    // every run places them alike, whichever benchmark ran before: how a
    // buffer's memory lies against its sound's changes the copies' cost.
    mallopt(M_MMAP_THRESHOLD, 32 << 10);
    // Repeated, interleaved runs unless the command line says otherwise:
    // the machine may be busy with other work, and the summary takes the
    // median of runs spread over the whole session.
    static char repetitions[] = "--benchmark_repetitions=9";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args;
    args.push_back(argv[0]);
    args.push_back(repetitions);
    args.push_back(interleave);
    for (int i = 1; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nSummary, medians of the runs:\n");
    print_ratio(reporter, "tick, 64 refills / same fake calls and copy",
                "BM_tick_against_copy/32768", "floor_ratio", "floor_us", 1.05);
    print_tick_ratio(reporter, "tick, 64 refills / bare copy, 32 KiB sounds",
                     "BM_tick_against_copy/32768", 1.05);
    print_tick_ratio(reporter, "tick, 64 refills / bare copy, 1 MiB sounds",
                     "BM_tick_against_copy/1048576", 1.03);
    print_ratio(reporter, "tick, 8 refills / same fake calls and copy",
                "BM_tick_against_copy_few/8/32768", "floor_ratio", "floor_us", 0.0);
    print_ratio(reporter, "tick, 1 refill / same fake calls and copy",
                "BM_tick_against_copy_few/1/32768", "floor_ratio", "floor_us", 0.0);
    print_tick_ratio(reporter, "tick, 8 refills / bare copy, 32 KiB sounds",
                     "BM_tick_against_copy_few/8/32768", 1.3);
    print_tick_ratio(reporter, "tick, 8 refills / bare copy, 8 MiB sounds",
                     "BM_tick_against_copy_few/8/8388608", 1.3);
    print_tick_ratio(reporter, "tick, 1 refill / bare copy, 32 KiB sound",
                     "BM_tick_against_copy_few/1/32768", 1.5);
    print_tick_ratio(reporter, "tick, 1 refill / bare copy, 64 MiB sound",
                     "BM_tick_against_copy_few/1/67108864", 1.5);
    print_per_voice(reporter, "idle tick, 64 playing voices", "BM_tick_idle", VOICES);
    print_per_voice(reporter, "tick, 64 free slots", "BM_tick_free_slots", MAX_SLOTS);
    print_per_voice(reporter, "tick, 64 slots free again", "BM_tick_released_slots", MAX_SLOTS);
    print_entry_ratio(reporter, "Y3D_set_3D_position / SetPosition alone", "BM_set_3D_position",
                      "BM_fake_SetPosition");
    print_entry_ratio(reporter, "Y3D_set_3D_sample_volume / SetVolume alone",
                      "BM_set_3D_sample_volume", "BM_fake_SetVolume");
    return 0;
}
