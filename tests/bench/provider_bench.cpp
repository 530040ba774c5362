// What the provider costs beyond the work it cannot avoid: the streaming
// tick against a bare copy of the same bytes, the per-voice cost of ticks
// that copy nothing, and two entries against the DirectSound call each makes.
// The provider runs as the host drives it (load, activation, data binding,
// start, timer ticks) on the fake host and a lean fake DirectSound.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "provider/activation.h"
#include "provider/entry.h"
#include "provider/state.h"
#include "space/object.h"
#include "space/vectors.h"
#include "tests/bench/lean_directsound.h"
#include "tests/fakes/fake_host.h"
#include "voices/playback.h"
#include "voices/sample_data.h"
#include "voices/slots.h"
#include "voices/stream.h"
#include "voices/volume.h"

namespace {

constexpr int VOICES = 64;
constexpr uint32_t RATE = 22050;
// A play cursor in the first half, and one in the second half.
constexpr DWORD CURSOR_FIRST_HALF = 100;
constexpr DWORD CURSOR_SECOND_HALF = HALF_BUFFER_BYTES + 100;

int end_reports = 0;
void HOST_CALL on_end(uint32_t) {
    ++end_reports;
}

uint8_t pattern(int voice, uint32_t index) {
    return static_cast<uint8_t>(voice * 31 + static_cast<int>(index % 251));
}

// An active provider with `voices` voices, each bound to its own 16-bit
// sound of `data_bytes` bytes that loops for ever, started, and seen once by
// the service with its cursor in the first half. Tears it all down again.
class Scene {
  public:
    Scene(int voices, uint32_t data_bytes) : data_bytes_(data_bytes) {
        fake::reset_host();
        fake::host().preferences[PREF_LOCK_DIRECTSOUND] = 1;
        lean::reset_world();
        std::memset(&provider_state, 0, sizeof provider_state);
        DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
        if (Y3D_activate(1) != 0) {
            error_ = "activation failed";
            return;
        }
        end_reports = 0;
        for (int v = 0; v < voices; ++v) {
            SAMPLE3D* sample = Y3D_allocate_3D_sample_handle();
            const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, sound(v), data_bytes, RATE, 16, 1};
            if (sample == nullptr || Y3D_set_3D_sample_data(sample, &info) != 1 ||
                sample->buffer == nullptr || sample->buffer_3d == nullptr) {
                error_ = "binding sample data failed";
                return;
            }
            Y3D_set_3D_EOS(static_cast<uint32_t>(v), sample, on_end);
            Y3D_set_3D_sample_loop_count(sample, 0);
            Y3D_set_3D_position(as_object(sample), static_cast<float>(v), 0.0f, 2.0f);
            Y3D_start_3D_sample(sample);
            samples_.push_back(sample);
            buffers_.push_back(lean::buffer_of(sample->buffer));
        }
        set_cursors(CURSOR_FIRST_HALF);
        stream_service(0);
    }

    ~Scene() {
        Y3D_activate(0);
        DllMain(nullptr, DLL_PROCESS_DETACH, nullptr);
    }

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    bool failed(benchmark::State& state) const {
        if (error_ != nullptr) {
            state.SkipWithError(error_);
            return true;
        }
        return false;
    }

    void set_cursors(DWORD cursor) {
        for (lean::Buffer* buffer : buffers_) {
            buffer->play_cursor = cursor;
        }
    }

    // The source of the refill made at crossing `crossing` (0 the first after
    // the start, which wrote the first 32768 bytes) and its destination half.
    uint32_t source_offset(uint64_t crossing) const {
        return static_cast<uint32_t>((VOICE_BUFFER_BYTES + crossing * HALF_BUFFER_BYTES) %
                                     data_bytes_);
    }
    static uint32_t half_of(uint64_t crossing) {
        return static_cast<uint32_t>(crossing & 1) * HALF_BUFFER_BYTES;
    }

    // The host's sounds, made once for each size and kept for the session.
    const uint8_t* sound(int v) const {
        static std::map<uint32_t, std::vector<std::vector<uint8_t>>> sounds;
        auto& made = sounds[data_bytes_];
        while (made.size() <= static_cast<size_t>(v)) {
            const int voice = static_cast<int>(made.size());
            made.emplace_back(data_bytes_);
            for (uint32_t i = 0; i < data_bytes_; ++i) {
                made.back()[i] = pattern(voice, i);
            }
        }
        return made[static_cast<size_t>(v)].data();
    }
    uint8_t* memory(int v) const {
        return buffers_[static_cast<size_t>(v)]->memory.data();
    }
    SAMPLE3D* sample(int v) const {
        return samples_[static_cast<size_t>(v)];
    }
    int voices() const {
        return static_cast<int>(samples_.size());
    }

    // After `crossings` refills every voice holds the bytes of the last one.
    bool holds_last_refill(uint64_t crossings) const {
        if (crossings == 0) {
            return true;
        }
        const uint64_t last = crossings - 1;
        for (int v = 0; v < voices(); ++v) {
            if (std::memcmp(memory(v) + half_of(last), sound(v) + source_offset(last),
                            HALF_BUFFER_BYTES) != 0) {
                return false;
            }
        }
        return true;
    }

  private:
    uint32_t data_bytes_;
    const char* error_ = nullptr;
    std::vector<SAMPLE3D*> samples_;
    std::vector<lean::Buffer*> buffers_;
};

void check_fakes(benchmark::State& state) {
    const lean::World& w = lean::world();
    if (w.unlocked_calls != 0) {
        state.SkipWithError("DirectSound called without the host lock");
    } else if (w.calls_after_release != 0) {
        state.SkipWithError("call on a released DirectSound object");
    } else if (w.calls[lean::OTHER] != 0) {
        state.SkipWithError("unexpected DirectSound method called");
    } else if (end_reports != 0) {
        state.SkipWithError("a looping voice reported its end");
    }
}

void per_voice(benchmark::State& state, int voices) {
    state.counters["per_voice"] = benchmark::Counter(
        voices, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Every tick finds all 64 cursors in the other half, so it refills 64 halves.
void BM_tick_refill(benchmark::State& state) {
    Scene scene(VOICES, static_cast<uint32_t>(state.range(0)));
    if (scene.failed(state)) {
        return;
    }
    const uint64_t locks_before = lean::world().calls[lean::LOCK];
    uint64_t crossing = 0;
    for (auto _ : state) {
        scene.set_cursors((crossing & 1) == 0 ? CURSOR_SECOND_HALF : CURSOR_FIRST_HALF);
        stream_service(0);
        ++crossing;
    }
    state.SetBytesProcessed(static_cast<int64_t>(crossing) * VOICES * HALF_BUFFER_BYTES);
    if (lean::world().calls[lean::LOCK] - locks_before != crossing * VOICES) {
        state.SkipWithError("a tick did not refill every voice");
    } else if (!scene.holds_last_refill(crossing)) {
        state.SkipWithError("a refill did not copy the expected bytes");
    }
    check_fakes(state);
}

// The same bytes, sources and destinations as the ticks above, with memcpy.
void BM_bare_copy(benchmark::State& state) {
    Scene scene(VOICES, static_cast<uint32_t>(state.range(0)));
    if (scene.failed(state)) {
        return;
    }
    uint64_t crossing = 0;
    for (auto _ : state) {
        const uint32_t source = scene.source_offset(crossing);
        const uint32_t half = Scene::half_of(crossing);
        for (int v = 0; v < VOICES; ++v) {
            std::memcpy(scene.memory(v) + half, scene.sound(v) + source, HALF_BUFFER_BYTES);
        }
        benchmark::ClobberMemory();
        ++crossing;
    }
    state.SetBytesProcessed(static_cast<int64_t>(crossing) * VOICES * HALF_BUFFER_BYTES);
    if (!scene.holds_last_refill(crossing)) {
        state.SkipWithError("the copy did not copy the expected bytes");
    }
}

// 64 playing voices whose cursors stay in their half: nothing to refill.
void BM_tick_idle(benchmark::State& state) {
    Scene scene(VOICES, 2 * VOICE_BUFFER_BYTES);
    if (scene.failed(state)) {
        return;
    }
    const uint64_t locks_before = lean::world().calls[lean::LOCK];
    for (auto _ : state) {
        stream_service(0);
    }
    per_voice(state, VOICES);
    if (lean::world().calls[lean::LOCK] != locks_before) {
        state.SkipWithError("an idle tick refilled");
    }
    check_fakes(state);
}

// An active provider with all 64 slots free.
void BM_tick_free_slots(benchmark::State& state) {
    Scene scene(0, 0);
    if (scene.failed(state)) {
        return;
    }
    for (auto _ : state) {
        stream_service(0);
    }
    per_voice(state, MAX_SLOTS);
    if (lean::world().calls[lean::GET_CURRENT_POSITION] != 0) {
        state.SkipWithError("a free slot was fed");
    }
    check_fakes(state);
}

// The entry, on a voice that holds a buffer and its 3D interface.
void BM_set_3D_position(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene.failed(state)) {
        return;
    }
    OBJECT3D* object = as_object(scene.sample(0));
    const uint64_t calls_before = lean::world().calls[lean::SET_POSITION];
    float x = 0.0f;
    for (auto _ : state) {
        Y3D_set_3D_position(object, x, 1.0f, 2.0f);
        x += 0.25f;
    }
    if (lean::world().calls[lean::SET_POSITION] - calls_before !=
            static_cast<uint64_t>(state.iterations()) ||
        lean::buffer_3d_of(scene.sample(0)->buffer_3d)->position.y != 1.0f) {
        state.SkipWithError("the position did not reach DirectSound");
    }
    check_fakes(state);
}

// The DirectSound call that entry makes, alone.
void BM_fake_SetPosition(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene.failed(state)) {
        return;
    }
    IDirectSound3DBuffer* buffer_3d = scene.sample(0)->buffer_3d;
    float x = 0.0f;
    for (auto _ : state) {
        buffer_3d->vtbl->SetPosition(buffer_3d, x, 1.0f, 2.0f, DS3D_IMMEDIATE);
        x += 0.25f;
    }
}

void BM_set_3D_sample_volume(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene.failed(state)) {
        return;
    }
    SAMPLE3D* sample = scene.sample(0);
    const uint64_t calls_before = lean::world().calls[lean::SET_VOLUME];
    int32_t volume = 0;
    for (auto _ : state) {
        Y3D_set_3D_sample_volume(sample, volume);
        volume = (volume + 1) & 127;
    }
    if (lean::world().calls[lean::SET_VOLUME] - calls_before !=
        static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("the volume did not reach DirectSound");
    }
    check_fakes(state);
}

void BM_fake_SetVolume(benchmark::State& state) {
    Scene scene(1, 2 * VOICE_BUFFER_BYTES);
    if (scene.failed(state)) {
        return;
    }
    IDirectSoundBuffer* buffer = scene.sample(0)->buffer;
    LONG volume = 0;
    for (auto _ : state) {
        buffer->vtbl->SetVolume(buffer, -volume);
        volume = (volume + 79) % 10000;
    }
}

// 32 KiB of data per voice keeps sources and buffers in the cache, where the
// copy is cheapest and any overhead shows most; 1 MiB per voice streams from
// memory as long sounds do.
BENCHMARK(BM_tick_refill)->Arg(32 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_bare_copy)->Arg(32 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_tick_idle);
BENCHMARK(BM_tick_free_slots);
BENCHMARK(BM_set_3D_position);
BENCHMARK(BM_fake_SetPosition);
BENCHMARK(BM_set_3D_sample_volume);
BENCHMARK(BM_fake_SetVolume);

// Prints the console table as usual, and keeps each benchmark's CPU time
// per iteration, one figure per repetition, for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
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
            times_[name].push_back(run.cpu_accumulated_time * 1e9 /
                                   static_cast<double>(run.iterations));
        }
    }

    // Median CPU nanoseconds per iteration, or a negative number.
    double median(const std::string& name) const {
        auto found = times_.find(name);
        if (found == times_.end() || found->second.empty()) {
            return -1.0;
        }
        std::vector<double> t = found->second;
        std::sort(t.begin(), t.end());
        const size_t n = t.size();
        return n % 2 == 1 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2.0;
    }

    size_t repetitions(const std::string& name) const {
        auto found = times_.find(name);
        return found == times_.end() ? 0 : found->second.size();
    }

  private:
    std::map<std::string, std::vector<double>> times_;
};

void print_ratio(const RatioReporter& r, const char* what, const std::string& top,
                 const std::string& bottom, double goal) {
    const double a = r.median(top);
    const double b = r.median(bottom);
    if (a < 0.0 || b <= 0.0) {
        std::printf("%-44s not measured\n", what);
        return;
    }
    std::printf("%-44s %8.3f  (%.1f ns over %.1f ns, %zu runs)", what, a / b, a - b, b,
                r.repetitions(top));
    if (goal > 0.0) {
        std::printf("  goal <= %.2f: %s", goal, a / b <= goal ? "met" : "MISSED");
    }
    std::printf("\n");
}

void print_per_voice(const RatioReporter& r, const char* what, const std::string& name,
                     int voices) {
    const double t = r.median(name);
    if (t < 0.0) {
        std::printf("%-44s not measured\n", what);
        return;
    }
    std::printf("%-44s %8.1f ns per voice (%.0f ns a tick)\n", what, t / voices, t);
}

} // namespace

int main(int argc, char** argv) {
    // Repeated, interleaved runs unless the command line says otherwise:
    // the machine may be busy with other work, and the median of runs
    // spread over the whole session is what the ratios use.
    static char repetitions[] = "--benchmark_repetitions=7";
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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nMedians of CPU time per iteration:\n");
    print_ratio(reporter, "tick, 64 refills / bare copy, 32 KiB data", "BM_tick_refill/32768",
                "BM_bare_copy/32768", 1.10);
    print_ratio(reporter, "tick, 64 refills / bare copy, 1 MiB data", "BM_tick_refill/1048576",
                "BM_bare_copy/1048576", 1.10);
    print_per_voice(reporter, "idle tick, 64 playing voices", "BM_tick_idle", VOICES);
    print_per_voice(reporter, "tick, 64 free slots", "BM_tick_free_slots", MAX_SLOTS);
    print_ratio(reporter, "Y3D_set_3D_position / SetPosition alone", "BM_set_3D_position",
                "BM_fake_SetPosition", 0.0);
    print_ratio(reporter, "Y3D_set_3D_sample_volume / SetVolume alone", "BM_set_3D_sample_volume",
                "BM_fake_SetVolume", 0.0);
    return 0;
}
