// The soak: through the stand-in host, with the real timers and a real
// DirectSound under Wine, all 64 voices are bound, started, moved, stopped,
// resumed, ended, released and allocated again at random for a while. Some
// plays are left alone to run to their end: each of those must report it
// exactly once, no play may report twice, the process must stay up, and its
// memory must not grow once the first round of buffers exists.
//
// soak [seconds] [path of sorvane.dll]   (default 60, sorvane.dll)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "sorvane/provider.h"
#include "tests/soak/memory.h"
#include "vyr32/provider_entries.h"
#include "vyr32/vyr32.h"

namespace {

using Clock = std::chrono::steady_clock;

// Must stay at 256 or below, because the client value of an end report has 8 bits for the voice.
constexpr int VOICES = SORVANE_MAX_VOICES;

vyr32::ProviderEntries api;

// The info holds a raw pointer into bytes. Moving a Sound keeps that pointer good, since the
// vector hands over its storage; a copy would still point into the original. The bytes must stay
// unchanged while a voice may play them.
struct Sound {
    std::vector<uint8_t> bytes;
    SORVANE_SAMPLE_INFO info;
    double seconds;
    double trip; // seconds the cursor takes around the 32768-byte buffer
};
std::vector<Sound> sounds;

void make_sounds() {
    struct Shape {
        double seconds;
        int32_t bits;
        uint32_t rate;
        double hz;
    };
    const Shape shapes[] = {{0.05, 16, 22050, 440}, {0.3, 16, 22050, 660}, {0.7, 8, 11025, 330},
                            {1.2, 16, 44100, 880},  {2.0, 16, 22050, 220}, {0.4, 8, 22050, 550}};
    for (const Shape& s : shapes) {
        Sound sound;
        // Truncates to whole frames: 0.05 s at 22050 Hz is 1102.5 and gives 1102.
        const uint32_t frames = static_cast<uint32_t>(s.seconds * s.rate);
        const uint32_t bytes_per_frame = static_cast<uint32_t>(s.bits / 8);
        sound.bytes.resize(static_cast<size_t>(frames) * bytes_per_frame);
        for (uint32_t i = 0; i < frames; ++i) {
            const double v = 0.25 * std::sin(2.0 * 3.14159265358979 * s.hz * i / s.rate);
            if (s.bits == 16) {
                // A quarter of full scale, so peaks lie near 8191. The 8-bit branch swings about
                // 31 steps around 128, the midpoint of unsigned samples.
                const auto sample = static_cast<int16_t>(v * 32767.0);
                sound.bytes[2 * i] = static_cast<uint8_t>(sample & 0xFF);
                sound.bytes[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
            } else {
                sound.bytes[i] = static_cast<uint8_t>(128 + static_cast<int>(v * 127.0));
            }
        }
        const auto length = static_cast<uint32_t>(sound.bytes.size());
        sound.info = {SORVANE_FORMAT_PCM, sound.bytes.data(), length, s.rate, s.bits, 1};
        sound.seconds = s.seconds;
        // At 22050 Hz and 16 bits this is 32768 / 44100, about 0.74 s; at 11025 Hz and 8 bits it
        // is about 2.97 s. The deadline in main is built from it.
        sound.trip = 32768.0 / (s.rate * static_cast<double>(bytes_per_frame));
        sounds.push_back(std::move(sound));
    }
}

// End reports come on the host's timer thread. The client value carries the
// voice and the number of its play.
std::atomic<uint32_t> play_of[VOICES];
// Reports heard for the current play only, set back to 0 whenever a new play number is given out.
std::atomic<uint32_t> ends_of_play[VOICES];
std::atomic<long> end_reports{0};
std::atomic<long> double_reports{0};
std::atomic<long> stale_reports{0};

// Unpacks the client value: 0x305 is voice 5, play 3. The play number has 24 bits here, so the
// counter of one voice must stay below 16,777,216 to go on matching. Runs beside the main loop,
// hence the atomics; a report counts for a play only while that play is the voice's latest.
void SORVANE_CALL on_end(uint32_t client) {
    const uint32_t voice = client & 0xFF;
    const uint32_t play = client >> 8;
    if (voice >= VOICES) {
        return;
    }
    end_reports.fetch_add(1);
    if (play != play_of[voice].load()) {
        stale_reports.fetch_add(1); // the end of a play the soak has already moved on from
        return;
    }
    // fetch_add returns the count before the addition, so the sum exceeds 1 from the second report
    // on.
    if (ends_of_play[voice].fetch_add(1) + 1 > 1) {
        double_reports.fetch_add(1);
        std::fprintf(stderr, "soak: voice %u reported the end of play %u twice\n", voice, play);
    }
}

struct Voice {
    SORVANE_VOICE handle = nullptr;
    // -1 while no data is known to be bound; the start action then does nothing.
    int sound = -1;
    // A play left alone to its end, and when that end is due at the latest.
    bool left_alone = false;
    Clock::time_point due{};
};
Voice voices[VOICES];

std::string host_error() {
    char text[256];
    return vyr32_last_error(text, sizeof text) == 0 ? "no error text" : text;
}

} // namespace

int main(int argc, char** argv) {
    // Text that is not a number gives 0. The loop then never runs, and the run fails because no
    // play was left alone.
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const char* provider_path = argc > 2 ? argv[2] : SORVANE_DLL_NAME;
    // Unbuffered, so that what was printed is not lost if the process dies.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    make_sounds();

    if (vyr32_startup() == 0) {
        std::fprintf(stderr, "soak: the host's output did not open: %s\n", host_error().c_str());
        return 1;
    }
    // The order is fixed: the host's output first, then the provider, its entries, activation, and
    // only then the voices. The end of main undoes it in reverse.
    const uint32_t provider = vyr32_load_provider(provider_path);
    if (provider == 0 || !api.bind(provider)) {
        std::fprintf(stderr, "soak: cannot use %s: %s\n", provider_path, host_error().c_str());
        return 1;
    }
    if (api.activate(1) != SORVANE_OK) {
        std::fprintf(stderr, "soak: activation failed: %s\n", host_error().c_str());
        return 1;
    }
    for (Voice& v : voices) {
        v.handle = api.allocate();
        if (v.handle == nullptr) {
            std::fprintf(stderr, "soak: fewer than %d voices\n", VOICES);
            return 1;
        }
    }

    // The fixed seed repeats the sequence of random numbers but not the run itself, since the
    // timing of end reports decides which branch uses them.
    std::mt19937 rng(20261222u);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    long actions = 0, plays_left_alone = 0, ends_heard = 0, lost_ends = 0;
    long memory_at_warmup = -1, memory_peak_after = 0;
    const auto begin = Clock::now();
    const auto finish = begin + std::chrono::seconds(seconds);
    // A sixth of the run, but at least 5 s: 60 s gives 10 s, 20 s gives 5 s.
    const auto warmup = begin + std::chrono::seconds(seconds / 6 > 5 ? seconds / 6 : 5);
    auto next_probe = begin;

    while (Clock::now() < finish) {
        const auto now = Clock::now();
        const int i = pick(VOICES);
        Voice& v = voices[i];
        // Such a voice gets no further calls until its end is heard or overdue. Any stop, release
        // or new start would make a missing report legitimate.
        if (v.left_alone) {
            if (ends_of_play[i].load() >= 1) {
                v.left_alone = false;
                ++ends_heard;
            } else if (now > v.due) {
                std::fprintf(stderr,
                             "soak: voice %d never reported the end of its play (sound %d, "
                             "status %u, %.1f s after it was due)\n",
                             i, v.sound, api.status(v.handle),
                             std::chrono::duration<double>(now - v.due).count());
                ++lost_ends;
                // Giving up puts the voice back into use and keeps the same loss from being
                // counted on each later visit.
                v.left_alone = false;
            }
        } else {
            ++actions;
            switch (pick(12)) {
            case 0:
            case 1:
                v.sound = pick(static_cast<int>(sounds.size()));
                // After a refusal it is unclear what the voice holds, so it counts as empty until
                // a later bind succeeds.
                if (api.set_data(v.handle, &sounds[static_cast<size_t>(v.sound)].info) != 1) {
                    v.sound = -1;
                }
                break;
            case 2:
            case 3:
            case 4: {
                if (v.sound < 0) {
                    break;
                }
                // The new number is published and the count cleared before the start, because a
                // short play may end on the timer thread at once. The number goes first, so that
                // an old play's report coming in between is taken as stale and does not land in
                // the cleared count.
                const uint32_t play = play_of[i].load() + 1;
                play_of[i].store(play);
                ends_of_play[i].store(0);
                api.set_end_callback((play << 8) | static_cast<uint32_t>(i), v.handle, on_end);
                api.start(v.handle);
                // A play that is not running after the start owes no end, so it is not waited for.
                // About half of the others are left alone.
                if (api.status(v.handle) == SORVANE_STATUS_PLAYING && pick(2) == 0) {
                    // The end comes by time, or at the latest at the fourth
                    // refill that finds the data exhausted, two trips round
                    // the buffer after the data ran out: the time estimate
                    // builds on one still in the future from earlier plays.
                    const Sound& sound = sounds[static_cast<size_t>(v.sound)];
                    // For the 2.0 s sound a trip is about 0.743 s, which makes 2.0 + 1.486 = 3.486
                    // s. For the 0.7 s sound at 11025 Hz the trip of 2.97 s is the larger term,
                    // which makes about 8.9 s.
                    const double latest = std::max(sound.seconds, sound.trip) + 2.0 * sound.trip;
                    v.left_alone = true;
                    v.due = now + std::chrono::milliseconds(static_cast<int>(1000.0 * latest)) +
                            std::chrono::seconds(3);
                    ++plays_left_alone;
                }
                break;
            }
            case 5:
                api.stop(v.handle);
                break;
            case 6: {
                // A resume can lead to an end report too, so it gets its own play number.
                // Otherwise a second end after the resume would look like a double report. It also
                // runs on voices with no data bound.
                const uint32_t play = play_of[i].load() + 1;
                play_of[i].store(play);
                ends_of_play[i].store(0);
                api.set_end_callback((play << 8) | static_cast<uint32_t>(i), v.handle, on_end);
                api.resume(v.handle);
                break;
            }
            case 7:
                api.end(v.handle);
                break;
            case 8:
                api.release(v.handle);
                // The new handle may differ from the old one, which must not be used again. The
                // fresh voice counts as having no data.
                v.handle = api.allocate();
                v.sound = -1;
                if (v.handle == nullptr) {
                    std::fprintf(stderr, "soak: a released voice could not be allocated again\n");
                    return 1;
                }
                break;
            case 9:
                api.set_position(v.handle, static_cast<float>(pick(40) - 20), 0.0f,
                                 static_cast<float>(pick(40) - 20));
                break;
            case 10:
                api.set_velocity_vector(v.handle, 0.001f * static_cast<float>(pick(21) - 10), 0.0f,
                                        0.001f * static_cast<float>(pick(21) - 10));
                api.auto_update_position(v.handle, pick(2));
                break;
            default:
                // The + 1 makes the maximum volume itself reachable, as pick stops one short of
                // its argument.
                api.set_volume(v.handle, pick(SORVANE_VOLUME_MAX + 1));
                break;
            }
        }
        if (now >= next_probe) {
            next_probe = now + std::chrono::seconds(1);
            const long memory = static_cast<long>(soak_private_bytes());
            if (now >= warmup) {
                if (memory_at_warmup < 0) {
                    memory_at_warmup = memory;
                }
                // Keeps the highest reading rather than the last, so that growth given back before
                // the end still shows.
                memory_peak_after = memory > memory_peak_after ? memory : memory_peak_after;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The plays still left alone get their time to end.
    const auto grace = Clock::now() + std::chrono::seconds(10);
    // The 10 s are shared by all voices, not given to each in turn. They cover the longest wait
    // computed above, about 8.9 s.
    for (int i = 0; i < VOICES; ++i) {
        Voice& v = voices[i];
        while (v.left_alone && ends_of_play[i].load() == 0 && Clock::now() < grace) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (v.left_alone) {
            if (ends_of_play[i].load() >= 1) {
                ++ends_heard;
            } else {
                std::fprintf(stderr, "soak: voice %d never reported the end of its play\n", i);
                ++lost_ends;
            }
        }
    }
    for (Voice& v : voices) {
        api.release(v.handle);
    }
    const int32_t deactivated = api.activate(0);
    vyr32_unload_provider(provider);
    vyr32_shutdown();

    char fault[256] = "";
    // Read after the shutdown, so that misuse during the release and unloading counts as well.
    const uint32_t host_faults = vyr32_faults(fault, sizeof fault);
    const long growth = memory_peak_after - memory_at_warmup;
    std::printf("soak: %d s, %ld actions, %ld plays left to their end, %ld of them heard, %ld end "
                "reports in all, memory %ld KiB after warm-up, growth %ld KiB\n",
                seconds, actions, plays_left_alone, ends_heard, end_reports.load(),
                memory_at_warmup / 1024, growth / 1024);
    bool ok = true;
    // Prints and remembers a failure but carries on, so one run shows everything that went wrong.
    auto expect = [&ok](bool good, const char* what) {
        if (!good) {
            std::fprintf(stderr, "soak: %s\n", what);
            ok = false;
        }
    };
    expect(lost_ends == 0, "a play left alone never reported its end");
    expect(double_reports.load() == 0, "a play reported its end twice");
    // The first half makes a run fail if it never left a play alone, since it would have shown
    // nothing about end reports.
    expect(plays_left_alone > 0 && ends_heard == plays_left_alone, "not every play was heard out");
    expect(deactivated == SORVANE_OK, "deactivation failed");
    expect(host_faults == 0, fault[0] != '\0' ? fault : "the host saw misuse");
    // The heap may settle a little; the provider itself allocates nothing.
    expect(growth < 4L * 1024 * 1024, "memory grew during the run");
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
