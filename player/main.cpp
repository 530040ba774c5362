// The player: loads the provider through the stand-in host, activates it,
// plays a scene of voices in 3D and reports each voice's end with its time.

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "player/provider_api.h"
#include "player/scene.h"
#include "vyr32/vyr32.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double PI = 3.14159265358979323846;
constexpr int32_t ATTRIBUTE_NAME = -100;
constexpr int32_t ATTRIBUTE_VERSION = -101;
constexpr int32_t ATTRIBUTE_MAX_SAMPLES = 0;
constexpr double REPORT_GRACE = 3.0; // seconds a done voice may take to report its end
constexpr auto TICK = std::chrono::milliseconds(10);

// End reports arrive on the host's timer thread; the main loop prints them.
struct EndReport {
    uint32_t client;
    Clock::time_point when;
};
std::mutex reports_lock;
std::vector<EndReport> reports;

void HOST_CALL on_end(uint32_t client) {
    std::lock_guard<std::mutex> hold(reports_lock);
    reports.push_back({client, Clock::now()});
}

std::vector<EndReport> take_reports() {
    std::lock_guard<std::mutex> hold(reports_lock);
    std::vector<EndReport> taken;
    taken.swap(reports);
    return taken;
}

std::string host_error() {
    char text[256];
    if (vyr32_last_error(text, sizeof text) == 0) {
        return "no error text";
    }
    return text;
}

struct Voice {
    VoicePlan plan;
    Handle handle = nullptr;
    bool started = false;
    bool done = false;
    bool ended_by_player = false;
    int reports = 0;
    double done_seen = -1.0; // when the status first read done
};

class Player {
  public:
    explicit Player(ScenePlan scene) : scene_(std::move(scene)) {}

    int run();

  private:
    void say(const char* format, ...);
    void at(double t, const char* format, ...);
    bool open();
    bool prepare(Voice& voice, size_t index);
    void start(Voice& voice, size_t index, double t);
    void place(Voice& voice, double t);
    bool handle_reports(Clock::time_point origin);
    void close();
    double elapsed(Clock::time_point origin) const {
        return std::chrono::duration<double>(Clock::now() - origin).count();
    }

    ScenePlan scene_;
    ProviderApi api_;
    std::vector<Voice> voices_;
    uint32_t provider_ = 0;
    bool activated_ = false;
    bool host_open_ = false;
    bool failed_ = false;
};

void Player::say(const char* format, ...) {
    if (scene_.quiet) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// Lines that carry a time; reports always print, the rest unless quiet.
void Player::at(double t, const char* format, ...) {
    std::printf("%8.3f s  ", t);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

bool Player::open() {
    for (const auto& [number, value] : scene_.preferences) {
        ZOR_set_preference(number, value);
    }
    if (vyr32_startup() == 0) {
        std::fprintf(stderr, "player: the host's output did not open: %s\n", host_error().c_str());
        return false;
    }
    host_open_ = true;
    provider_ = vyr32_load_provider(scene_.provider.c_str());
    if (provider_ == 0) {
        std::fprintf(stderr, "player: %s\n", host_error().c_str());
        return false;
    }
    std::vector<std::string> missing = api_.bind(provider_);
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) {
            names += " " + name;
        }
        std::fprintf(stderr, "player: %s lacks the entries%s\n", scene_.provider.c_str(),
                     names.c_str());
        return false;
    }
    api_.startup();
    int32_t result = api_.activate(1);
    if (result != 0) {
        std::fprintf(stderr, "player: activation failed (%d): %s\n", result, host_error().c_str());
        return false;
    }
    activated_ = true;
    const char* name = reinterpret_cast<const char*>(api_.query_attribute(ATTRIBUTE_NAME));
    auto version = static_cast<uint32_t>(api_.query_attribute(ATTRIBUTE_VERSION));
    auto voices = static_cast<uint32_t>(api_.query_attribute(ATTRIBUTE_MAX_SAMPLES));
    say("provider %s, version 0x%X, %u voices\n", name != nullptr ? name : "(unnamed)", version,
        voices);
    if (scene_.speaker_type) {
        api_.set_speaker_type(*scene_.speaker_type);
    }
    return true;
}

bool Player::prepare(Voice& voice, size_t index) {
    const VoicePlan& plan = voice.plan;
    const Sound& sound = plan.sound;
    voice.handle = api_.allocate();
    if (voice.handle == nullptr) {
        std::fprintf(stderr, "player: no free voice for %s (voice %zu)\n", plan.source.c_str(),
                     index + 1);
        return false;
    }
    SampleInfo info{1,          sound.data.data(), static_cast<uint32_t>(sound.data.size()),
                    sound.rate, sound.bits,        1};
    if (api_.set_data(voice.handle, &info) == 0) {
        std::fprintf(stderr, "player: %s: the provider refused the data: %s\n", plan.source.c_str(),
                     host_error().c_str());
        return false;
    }
    // Binding applied the defaults; what the voice asks for goes on top.
    Handle h = voice.handle;
    if (plan.distances) {
        api_.set_distances(h, plan.distances->first, plan.distances->second);
    }
    if (plan.volume) {
        api_.set_volume(h, *plan.volume);
    }
    if (plan.obstruction) {
        api_.set_obstruction(h, *plan.obstruction);
    }
    if (plan.occlusion) {
        api_.set_occlusion(h, *plan.occlusion);
    }
    if (plan.face) {
        api_.set_orientation(h, plan.face->x, plan.face->y, plan.face->z, 0.0f, 1.0f, 0.0f);
    }
    if (plan.cone) {
        api_.set_cone(h, plan.cone->x, plan.cone->y, static_cast<int32_t>(plan.cone->z));
    }
    if (plan.loop_count) {
        api_.set_loop_count(h, *plan.loop_count);
    }
    if (plan.loop_block) {
        uint32_t bytes = sound.bytes_per_sample();
        auto to_bytes = [&](double seconds) {
            return static_cast<uint32_t>(std::lround(seconds * sound.rate)) * bytes;
        };
        uint32_t end =
            plan.loop_block->second < 0.0 ? 0xFFFFFFFFu : to_bytes(plan.loop_block->second);
        api_.set_loop_block(h, static_cast<int32_t>(to_bytes(plan.loop_block->first)), end);
    }
    if (plan.playback_rate) {
        api_.set_playback_rate(h, *plan.playback_rate);
    }
    place(voice, 0.0);
    if (plan.velocity) {
        // The provider counts in units per millisecond.
        api_.set_velocity_vector(h, plan.velocity->x / 1000.0f, plan.velocity->y / 1000.0f,
                                 plan.velocity->z / 1000.0f);
        api_.auto_update(h, 1);
    }
    api_.set_end_callback(static_cast<uint32_t>(index + 1), h, on_end);
    return true;
}

void Player::place(Voice& voice, double t) {
    const VoicePlan& plan = voice.plan;
    if (plan.orbit) {
        double angle = 2.0 * PI * t / plan.orbit->seconds_per_turn;
        api_.set_position(voice.handle, static_cast<float>(plan.orbit->radius * std::sin(angle)),
                          plan.orbit->height,
                          static_cast<float>(plan.orbit->radius * std::cos(angle)));
    } else if (t == 0.0) {
        api_.set_position(voice.handle, plan.position.x, plan.position.y, plan.position.z);
    }
}

void Player::start(Voice& voice, size_t index, double t) {
    api_.start(voice.handle);
    voice.started = true;
    const VoicePlan& plan = voice.plan;
    if (!scene_.quiet) {
        at(t, "voice %zu starts: %s at (%g, %g, %g)%s", index + 1, plan.sound.description.c_str(),
           static_cast<double>(plan.position.x), static_cast<double>(plan.position.y),
           static_cast<double>(plan.position.z),
           plan.orbit ? ", circling" : (plan.velocity ? ", moving" : ""));
    }
}

// Prints the reports that came in; answers false if one was not expected.
bool Player::handle_reports(Clock::time_point origin) {
    bool ok = true;
    for (const EndReport& report : take_reports()) {
        double t = std::chrono::duration<double>(report.when - origin).count();
        if (report.client == 0 || report.client > voices_.size()) {
            at(t, "end of sample for unknown client %u", report.client);
            ok = false;
            continue;
        }
        Voice& voice = voices_[report.client - 1];
        ++voice.reports;
        if (voice.reports == 1) {
            at(t, "voice %u end of sample", report.client);
        } else {
            at(t, "voice %u end of sample AGAIN (report %d)", report.client, voice.reports);
            ok = false;
        }
    }
    return ok;
}

void Player::close() {
    if (activated_) {
        for (Voice& voice : voices_) {
            if (voice.handle != nullptr) {
                api_.release(voice.handle);
            }
        }
        api_.activate(0);
        api_.shutdown();
        activated_ = false;
    }
    if (provider_ != 0) {
        vyr32_unload_provider(provider_);
        provider_ = 0;
    }
    if (host_open_) {
        vyr32_shutdown();
        host_open_ = false;
    }
}

int Player::run() {
    if (!open()) {
        close();
        return 1;
    }
    for (VoicePlan& plan : scene_.voices) {
        voices_.push_back(Voice{std::move(plan)});
    }
    for (size_t i = 0; i < voices_.size(); ++i) {
        if (!prepare(voices_[i], i)) {
            close();
            return 1;
        }
    }

    Clock::time_point origin = Clock::now();
    double scene_end = -1.0;
    for (;;) {
        double t = elapsed(origin);
        bool all_done = true;
        for (size_t i = 0; i < voices_.size(); ++i) {
            Voice& voice = voices_[i];
            if (voice.done) {
                continue;
            }
            all_done = false;
            if (!voice.started) {
                if (t >= voice.plan.start_at) {
                    start(voice, i, t);
                }
                continue;
            }
            double since_start = t - voice.plan.start_at;
            if (voice.plan.orbit) {
                place(voice, since_start);
            }
            if (voice.plan.end_at && t >= *voice.plan.end_at) {
                api_.end(voice.handle);
                voice.done = voice.ended_by_player = true;
                if (!scene_.quiet) {
                    at(t, "voice %zu ended by the player", i + 1);
                }
                continue;
            }
            if (api_.status(voice.handle) == STATUS_DONE) {
                if (voice.done_seen < 0.0) {
                    voice.done_seen = t;
                }
                if (voice.reports > 0) {
                    voice.done = true;
                } else if (t - voice.done_seen > REPORT_GRACE) {
                    at(t, "voice %zu is done but never reported its end", i + 1);
                    voice.done = true;
                    failed_ = true;
                }
            }
        }
        if (!handle_reports(origin)) {
            failed_ = true;
        }
        if (scene_end < 0.0) {
            bool out_of_time = scene_.duration && t >= *scene_.duration;
            if (out_of_time && !all_done) {
                for (size_t i = 0; i < voices_.size(); ++i) {
                    Voice& voice = voices_[i];
                    if (voice.started && !voice.done) {
                        api_.end(voice.handle);
                        voice.ended_by_player = true;
                        if (!scene_.quiet) {
                            at(t, "voice %zu ended at the end of the scene", i + 1);
                        }
                    }
                    voice.done = true;
                }
            }
            if (all_done || out_of_time) {
                scene_end = t;
                if (!scene_.quiet) {
                    at(t, "scene done");
                }
            }
        } else if (t >= scene_end + scene_.tail) {
            break;
        }
        std::this_thread::sleep_for(TICK);
    }

    close();
    if (!handle_reports(origin)) {
        failed_ = true;
    }
    char fault[256];
    uint32_t faults = vyr32_faults(fault, sizeof fault);
    if (faults != 0) {
        std::fprintf(stderr, "player: the host saw %u faults; the last: %s\n", faults, fault);
        failed_ = true;
    }
    return failed_ ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ScenePlan scene;
    std::string error;
    bool parsed = parse_command_line(args, scene, error);
    for (const std::string& warning : scene.warnings) {
        std::fprintf(stderr, "player: warning: %s\n", warning.c_str());
    }
    if (!parsed) {
        std::fprintf(stderr, "player: %s\n", error.c_str());
        return 2;
    }
    if (scene.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    Player player(std::move(scene));
    return player.run();
}
