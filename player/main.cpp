// The player: loads the provider through the stand-in host, activates it,
// plays a scene of voices in 3D and reports each voice's end with its time.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The host's provider side, for the DirectSound it hands a provider.
#include "host/host_library.h"
#include "player/advice.h"
#include "player/platform.h"
#include "player/provider_api.h"
#include "player/scene.h"
#include "player/stream_watch.h"
#include "player/timeline.h"
#include "vyr32/vyr32.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double PI = 3.14159265358979323846;
// Seconds a voice may take to report its end: after its status reads done,
// or after the time its data, passes and rate say it ends. Far above the
// lateness any test accepts, so that only a report that never comes trips it.
constexpr double REPORT_GRACE = 3.0;
constexpr double TICK = 0.01;    // seconds between looks at the voices
constexpr double CUE_LEAD = 0.5; // at least this long from the cue's start to time 0
constexpr const char* CUE_SOUND = "tone:1000,0.1,44100";
constexpr double PROGRESS_STEP = 0.1; // seconds between updates of the elapsed time
// Seconds between looks at where the provider holds each object (--paths):
// the period of its automatic position update.
constexpr double PATH_STEP = 0.1;
constexpr int PROGRESS_WIDTH = 24; // characters the elapsed time's line takes
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;
// The shell's convention for a program stopped by SIGINT: 128 plus signal number 2.
constexpr int EXIT_INTERRUPTED = 130;

// End reports arrive on the host's timer thread; the main loop prints them.
struct EndReport {
    // The voice's index in voices_ plus one, as prepare() registered it; 0 belongs to no voice.
    uint32_t client;
    // Stamped inside the callback, so the printed time is when the report arrived, not when the
    // main loop got round to it.
    Clock::time_point when;
};
// Guards reports, which on_end fills and take_reports empties on different threads.
std::mutex reports_lock;
std::vector<EndReport> reports;

// Only stamps and queues the report. Printing and the voices' counters stay with the main thread,
// because Player's state has no lock of its own.
void SORVANE_CALL on_end(uint32_t client) {
    std::lock_guard<std::mutex> hold(reports_lock);
    reports.push_back({client, Clock::now()});
}

// Hands over the queued reports in order of arrival, each one once. Swapping under the lock keeps
// it held briefly, so a callback does not wait while the main loop prints.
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

// Loads the provider, or says why not and what to do, answering 0.
uint32_t load_provider_or_say(const std::string& path) {
    const uint32_t provider = vyr32_load_provider(path.c_str());
    if (provider == 0) {
        const std::string text = host_error();
        std::fprintf(stderr, "player: %s%s\n", name_codes(text).c_str(),
                     load_hint(path, text).c_str());
    }
    return provider;
}

std::string vector_text(float x, float y, float z) {
    // Adding 0 turns -0 (where an orbit the other way starts) into 0.
    char text[96];
    // A float in %g takes at most 13 characters, so three of them with brackets and separators fit
    // in the 96 bytes.
    std::snprintf(text, sizeof text, "(%g, %g, %g)", static_cast<double>(x) + 0.0,
                  static_cast<double>(y) + 0.0, static_cast<double>(z) + 0.0);
    return text;
}

std::string number_text(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value) + 0.0);
    return text;
}

// The low byte is the minor version and the bits above it the major one, both printed in decimal:
// 0x10A becomes "1.10 (0x10A)".
std::string version_text(uintptr_t version) {
    char text[48];
    std::snprintf(text, sizeof text, "%u.%u (0x%X)", static_cast<unsigned>(version >> 8),
                  static_cast<unsigned>(version & 0xFF), static_cast<unsigned>(version));
    return text;
}

struct Voice {
    VoicePlan plan;
    SORVANE_VOICE handle = nullptr;
    bool started = false;
    bool done = false;
    bool waiting = false;     // played to its end, to be started again
    size_t rates_set = 0;     // of plan.rate_changes, made so far
    size_t changes_made = 0;  // of plan.changes
    double stopped_at = -1.0; // scene time of a stop not resumed yet
    int plays = 0;
    int reports = 0;
    double due = -1.0;       // scene time the current play ends; < 0: no end to wait for
    double done_seen = -1.0; // when the status first read done
    uint32_t last_status = 0;
    uint32_t loop_start = 0; // bytes, as set
    uint32_t loop_end = SORVANE_LOOP_END_OF_DATA;
    std::string settings;            // what the start line says
    std::optional<Vector> path_said; // the position the last "path:" line gave
    StreamWatch stream;              // whether its stream keeps up
};

class Player {
  public:
    // Takes the plan over. run() moves the voices out of it and sorts its stalls, so a Player
    // plays one scene once.
    explicit Player(ScenePlan scene) : scene_(std::move(scene)) {}

    int run();

  private:
    void say(const char* format, ...);
    void at(double t, const char* format, ...);
    void show_progress(double t);
    void clear_progress();
    bool open();
    void place_listener();
    bool play_cue();
    bool prepare(Voice& voice, size_t index);
    std::string settings(const Voice& voice);
    void start(Voice& voice, size_t index, double t);
    double play_seconds(const Voice& voice, double t) const;
    void place(Voice& voice, double t, bool quietly);
    void poll(Voice& voice, size_t index, double t);
    void make_change(Voice& voice, size_t index, const TimedChange& change, double t);
    void watch_from_here(Voice& voice, double t);
    void watch_stream(Voice& voice, size_t index, double t);
    double change_listener(double t, double next);
    double report_paths(double t, double next);
    void played_to_end(Voice& voice, size_t index, double t);
    bool handle_reports(Clock::time_point origin);
    double stall_if_due(double t, double next, Clock::time_point origin);
    void close();
    int finish();
    double elapsed(Clock::time_point origin) const {
        return std::chrono::duration<double>(Clock::now() - origin).count();
    }

    ScenePlan scene_;
    ProviderApi api_;
    std::vector<Voice> voices_;
    uint32_t provider_ = 0;
    SORVANE_OBJECT listener_ = nullptr;
    Clock::time_point cue_start_;
    size_t next_stall_ = 0;
    size_t listener_changes_made_ = 0;
    double paths_at_ = 0.0; // scene time of the next look for --paths
    std::optional<std::pair<Vector, Vector>> listener_said; // position and facing
    bool activated_ = false;
    bool host_open_ = false;
    // Set by a missing, repeated or unknown report and by host faults, and never cleared; finish()
    // turns it into the exit status.
    bool failed_ = false;
    bool progress_ = false; // the elapsed time is shown
    bool progress_shown_ = false;
    // Starts a full second before time 0, so that the first pass of the loop already draws the
    // line.
    double progress_at_ = -1.0;
};

// The elapsed time, written over itself on one line, at most ten times a
// second.
void Player::show_progress(double t) {
    if (!progress_ || t - progress_at_ < PROGRESS_STEP) {
        return;
    }
    progress_at_ = t;
    // The loop may wake a hair before time 0; the line never shows -0.0.
    std::printf("\r%8.1f s  playing", std::max(t, 0.0));
    std::fflush(stdout);
    progress_shown_ = true;
}

// Blanks the elapsed time's line, so that the next line starts clean.
void Player::clear_progress() {
    if (progress_shown_) {
        // An empty string padded to the width writes the blanks, and the second return puts the
        // cursor back at the left edge.
        std::printf("\r%*s\r", PROGRESS_WIDTH, "");
        std::fflush(stdout);
        progress_shown_ = false;
    }
}

// For the lines printed before the loop starts. It does not clear the elapsed time's line, so
// anything printed during the loop goes through at() instead.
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
    // This does not look at quiet itself: callers test it before the lines that may be dropped,
    // and call straight through for reports, stalls and failures.
    clear_progress();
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
        std::string text = host_error();
        std::fprintf(stderr, "player: the host's output did not open: %s%s\n",
                     name_codes(text).c_str(), output_hint(text).c_str());
        return false;
    }
    host_open_ = true;
    provider_ = load_provider_or_say(scene_.provider);
    if (provider_ == 0) {
        return false;
    }
    std::string names;
    if (!api_.bind(provider_, [&names](const char* name) { names += std::string(" ") + name; })) {
        std::fprintf(stderr, "player: %s lacks the entries%s; is it a Sorvane provider?\n",
                     scene_.provider.c_str(), names.c_str());
        return false;
    }
    int32_t result = api_.startup();
    if (result != SORVANE_OK && result != SORVANE_ALREADY) {
        std::fprintf(stderr, "player: the provider did not start: %s\n",
                     activation_result(result).c_str());
        return false;
    }
    result = api_.activate(1);
    if (result != SORVANE_OK) {
        std::fprintf(stderr, "player: activation failed: %s; the host says: %s\n",
                     activation_result(result).c_str(), name_codes(host_error()).c_str());
        return false;
    }
    activated_ = true;
    auto name = reinterpret_cast<const char*>(api_.query_attribute(SORVANE_ATTRIBUTE_NAME));
    uintptr_t version = api_.query_attribute(SORVANE_ATTRIBUTE_VERSION);
    auto voices = static_cast<unsigned>(api_.query_attribute(SORVANE_ATTRIBUTE_MAX_SAMPLES));
    say("provider %s, version %s, %u voices\n", name != nullptr ? name : "(unnamed)",
        version_text(version).c_str(), voices);
    if (scene_.speaker_type) {
        api_.set_speaker_type(*scene_.speaker_type);
    }
    if (scene_.listener_position || scene_.listener_orientation ||
        !scene_.listener_changes.empty()) {
        place_listener();
    }
    return true;
}

// Sets what the command line gave, then reads the listener back, so the line printed shows what
// the provider holds rather than what was asked. With only a position given, the orientation shown
// is the provider's own.
void Player::place_listener() {
    listener_ = api_.open_listener();
    trace::name(listener_, "listener");
    if (scene_.listener_position) {
        const Vector& p = *scene_.listener_position;
        api_.set_position(listener_, p.x, p.y, p.z);
    }
    if (scene_.listener_orientation) {
        const auto& [face, up] = *scene_.listener_orientation;
        api_.set_orientation(listener_, face.x, face.y, face.z, up.x, up.y, up.z);
    }
    float p[3] = {};
    float o[6] = {};
    api_.position(listener_, &p[0], &p[1], &p[2]);
    api_.orientation(listener_, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
    say("listener at %s facing %s, up %s\n", vector_text(p[0], p[1], p[2]).c_str(),
        vector_text(o[0], o[1], o[2]).c_str(), vector_text(o[3], o[4], o[5]).c_str());
}

// A short tone one unit ahead of the listener, played before the voices are
// prepared so that it needs no voice of the scene's. The very first sound
// after the output opens reaches the device sooner than later ones (by about
// 45 ms under Wine), so silence plays first and the cue after it.
bool Player::play_cue() {
    Sound silence;
    Sound cue;
    std::string error;
    generate_sound(CUE_SOUND, cue, error);
    silence.rate = cue.rate;
    silence.bits = cue.bits;
    // As long as the cue and in the same format, so that both go through the one voice in the same
    // way.
    silence.data.assign(cue.data.size(), 0);
    SORVANE_VOICE h = api_.allocate();
    if (h == nullptr) {
        std::fprintf(stderr, "player: no free voice for the cue\n");
        return false;
    }
    trace::name(h, "cue");
    Vector at = scene_.listener_position.value_or(Vector{});
    Vector face =
        scene_.listener_orientation ? scene_.listener_orientation->first : Vector{0.0f, 0.0f, 1.0f};
    // Dividing by the length puts the cue one unit away however long the facing vector is: facing
    // (0, 0, 2) has length 2 and gives an offset of (0, 0, 1). The facing must not be all zeros.
    float length = std::sqrt(face.x * face.x + face.y * face.y + face.z * face.z);
    bool ok = true;
    for (const Sound* sound : {&silence, &cue}) {
        SORVANE_SAMPLE_INFO info{
            SORVANE_FORMAT_PCM, sound->data.data(), static_cast<uint32_t>(sound->data.size()),
            sound->rate,        sound->bits,        1};
        if (api_.set_data(h, &info) == 0) {
            std::fprintf(stderr, "player: the provider refused the cue: %s\n",
                         name_codes(host_error()).c_str());
            ok = false;
            break;
        }
        api_.set_position(h, at.x + face.x / length, at.y + face.y / length,
                          at.z + face.z / length);
        // Read before the start call, so the cue's recorded start never lies after the call that
        // starts it.
        Clock::time_point started = Clock::now();
        api_.start(h);
        // The wait ends when the status is no longer playing, on an interrupt, or when the sound's
        // length plus the grace has passed, so a stuck status cannot hang the player. An interrupt
        // still answers true; the main loop then sees it before it starts any voice.
        while (api_.status.quietly(h) == SORVANE_STATUS_PLAYING && !interrupted() &&
               elapsed(started) < sound->seconds() + REPORT_GRACE) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Written on both rounds; the second, the cue's, is the one that stays.
        cue_start_ = started;
    }
    // Reached after a refusal too, so the voice is free again before the scene's own are
    // allocated.
    api_.release(h);
    trace::forget(h);
    return ok;
}

// Allocates a handle, gives it the data, lays the plan's settings over the defaults and registers
// the end callback, without starting the voice. On false the handle may already be allocated; it
// sits in voice.handle, where close() finds it.
bool Player::prepare(Voice& voice, size_t index) {
    const VoicePlan& plan = voice.plan;
    const Sound& sound = plan.sound;
    voice.handle = api_.allocate();
    if (voice.handle == nullptr) {
        std::fprintf(stderr, "player: no free voice for %s (voice %zu)\n", plan.source.c_str(),
                     index + 1);
        return false;
    }
    SORVANE_VOICE h = voice.handle;
    trace::name(h, "voice " + std::to_string(index + 1));
    SORVANE_SAMPLE_INFO info{
        SORVANE_FORMAT_PCM, sound.data.data(), static_cast<uint32_t>(sound.data.size()),
        sound.rate,         sound.bits,        1};
    if (api_.set_data(h, &info) == 0) {
        std::fprintf(stderr, "player: %s: the provider refused the data: %s\n", plan.source.c_str(),
                     name_codes(host_error()).c_str());
        return false;
    }
    // Binding applied the defaults; what the voice asks for goes on top.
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
        // Rounds to a whole sample before multiplying, so that an offset never falls inside a
        // sample. With 2 bytes a sample at 44100 Hz, 0.0001 s is 4.41 samples, rounded to 4, and
        // gives byte 8.
        auto to_bytes = [&](double seconds) {
            return static_cast<uint32_t>(std::lround(seconds * sound.rate)) * bytes;
        };
        voice.loop_start = to_bytes(plan.loop_block->start);
        // A negative end in the plan stands for the end of the data. The values are kept in the
        // voice because settings() prints them and play_seconds() computes with them.
        voice.loop_end =
            plan.loop_block->end < 0.0 ? SORVANE_LOOP_END_OF_DATA : to_bytes(plan.loop_block->end);
        api_.set_loop_block(h, static_cast<int32_t>(voice.loop_start), voice.loop_end);
    }
    if (plan.playback_rate) {
        api_.set_playback_rate(h, *plan.playback_rate);
    }
    // Time 0 gives an orbit its starting point and is the one time at which a fixed position is
    // set.
    place(voice, 0.0, false);
    if (plan.velocity) {
        // The provider counts in units per millisecond.
        api_.set_velocity_vector(h, plan.velocity->x / 1000.0f, plan.velocity->y / 1000.0f,
                                 plan.velocity->z / 1000.0f);
        api_.auto_update_position(h, 1);
    }
    // Numbered from 1, so that handle_reports() can tell 0 from a voice; it subtracts the one
    // again.
    api_.set_end_callback(static_cast<uint32_t>(index + 1), h, on_end);
    // Read back last, when everything is set. Only the start line uses the text, and a quiet scene
    // prints none, so the queries are skipped then.
    if (!scene_.quiet) {
        voice.settings = settings(voice);
    }
    return true;
}

// An orbit's position at t seconds into the voice; a fixed position at 0.
void Player::place(Voice& voice, double t, bool quietly) {
    const VoicePlan& plan = voice.plan;
    float x = plan.position.x;
    float y = plan.position.y;
    float z = plan.position.z;
    if (plan.orbit) {
        // The circle starts on the z axis and moves towards x. With radius 2 and 8 seconds a turn,
        // t = 0 gives x 0 and z 2, and t = 2 is a quarter turn, giving x 2 and z 0. A negative
        // time per turn goes round the other way.
        double angle = 2.0 * PI * t / plan.orbit->seconds_per_turn;
        x = static_cast<float>(plan.orbit->radius * std::sin(angle));
        y = plan.orbit->height;
        z = static_cast<float>(plan.orbit->radius * std::cos(angle));
    } else if (t != 0.0) {
        return;
    }
    // The updates of an orbit come from poll() many times a second and take the quiet call; the
    // first placement takes the ordinary one.
    if (quietly) {
        api_.set_position.quietly(voice.handle, x, y, z);
    } else {
        api_.set_position(voice.handle, x, y, z);
    }
}

// What the provider holds for a prepared voice, read back before it starts
// (a start fills the voice's buffer, which may already count passes down).
std::string Player::settings(const Voice& voice) {
    SORVANE_VOICE h = voice.handle;
    const VoicePlan& plan = voice.plan;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    api_.position(h, &x, &y, &z);
    int32_t volume = api_.volume(h);
    uint32_t rate = api_.playback_rate(h);
    int32_t loops = api_.loop_count(h);
    std::string text = plan.sound.description + " at " + vector_text(x, y, z);
    if (plan.orbit) {
        char orbit[128];
        std::snprintf(
            orbit, sizeof orbit, ", circling at radius %g and height %g, a turn every %g s %s",
            static_cast<double>(plan.orbit->radius), static_cast<double>(plan.orbit->height) + 0.0,
            std::fabs(static_cast<double>(plan.orbit->seconds_per_turn)),
            plan.orbit->seconds_per_turn > 0.0f ? "(ahead, right, behind, left)"
                                                : "(ahead, left, behind, right)");
        text += orbit;
    } else if (plan.velocity) {
        text += ", moving " + vector_text(plan.velocity->x, plan.velocity->y, plan.velocity->z) +
                " per second";
    }
    text += "; volume " + std::to_string(volume) + ", rate " + std::to_string(rate) + " Hz, ";
    text += loops == 0   ? "loops endlessly"
            : loops == 1 ? "plays once"
                         : "plays " + std::to_string(loops) + " times";
    if (plan.loop_block) {
        // In seconds of the data, as given; the bytes are what the provider was set to.
        const double bytes_per_second =
            static_cast<double>(plan.sound.rate) * plan.sound.bytes_per_sample();
        char block[160];
        if (voice.loop_end == SORVANE_LOOP_END_OF_DATA) {
            std::snprintf(
                block, sizeof block, ", the loop from %.3f s to the end of the data (from byte %u)",
                voice.loop_start / bytes_per_second, static_cast<unsigned>(voice.loop_start));
        } else {
            std::snprintf(block, sizeof block,
                          ", the loop from %.3f s to %.3f s of the data (bytes %u to %u)",
                          voice.loop_start / bytes_per_second, voice.loop_end / bytes_per_second,
                          static_cast<unsigned>(voice.loop_start),
                          static_cast<unsigned>(voice.loop_end));
        }
        text += block;
    }
    for (const auto& [when, changed] : plan.rate_changes) {
        char change[64];
        std::snprintf(change, sizeof change, ", rate %d Hz at %.3f s", static_cast<int>(changed),
                      when);
        text += change;
    }
    for (double when : plan.again_at) {
        char again[48];
        std::snprintf(again, sizeof again, ", again at %.3f s", when);
        text += again;
    }
    float most = 0.0f;
    float least = 0.0f;
    api_.distances(h, &most, &least);
    float o[6] = {};
    api_.orientation(h, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
    float inside = 0.0f;
    float outside = 0.0f;
    int32_t outside_volume = 0;
    api_.cone(h, &inside, &outside, &outside_volume);
    text += "; distances " + number_text(most) + " to " + number_text(least) + ", obstruction " +
            number_text(api_.obstruction(h)) + ", occlusion " + number_text(api_.occlusion(h)) +
            ", facing " + vector_text(o[0], o[1], o[2]) + ", cone " + number_text(inside) + " to " +
            number_text(outside) + " degrees, volume " + std::to_string(outside_volume) +
            " outside";
    return text;
}

// How long a play started at t lasts: its data's passes at its rate, as
// --rate-at changes it on the way, and the host stalls that fall after the
// start, which hold the streaming back. Negative for an endless loop.
double Player::play_seconds(const Voice& voice, double t) const {
    const VoicePlan& plan = voice.plan;
    const double bytes_per_sample = plan.sound.bytes_per_sample();
    const int32_t passes = plan.loop_count.value_or(1);
    if (passes == 0 || bytes_per_sample == 0.0) {
        return -1.0;
    }
    const double length =
        std::floor(static_cast<double>(plan.sound.data.size()) / bytes_per_sample);
    double samples = length;
    if (passes > 1) {
        const double a = std::floor(voice.loop_start / bytes_per_sample);
        const double b = voice.loop_end == SORVANE_LOOP_END_OF_DATA
                             ? length
                             : std::min(length, std::floor(voice.loop_end / bytes_per_sample));
        samples = b + (passes - 2.0) * (b - a) + (length - a);
    }
    double rate = plan.playback_rate.value_or(static_cast<int32_t>(plan.sound.rate));
    if (voice.rates_set > 0) {
        rate = plan.rate_changes[voice.rates_set - 1].second;
    }
    // The samples left at each rate, until the changes still to come.
    double seconds = 0.0;
    double now = t;
    for (size_t i = voice.rates_set; i < plan.rate_changes.size(); ++i) {
        const auto& [when, changed] = plan.rate_changes[i];
        const double before = std::max(0.0, when - now);
        if (samples <= before * rate) {
            break;
        }
        seconds += before;
        samples -= before * rate;
        now = std::max(now, when);
        rate = changed;
    }
    seconds += samples / rate;
    for (const auto& [when, milliseconds] : scene_.stalls) {
        if (when >= t) {
            seconds += milliseconds / 1000.0;
        }
    }
    return seconds;
}

// The stream's watch begins anew at a start or a resume, which write the
// buffer whole from the offset.
void Player::watch_from_here(Voice& voice, double t) {
    const VoicePlan& plan = voice.plan;
    const uint32_t bytes = plan.sound.bytes_per_sample();
    const double rate = api_.playback_rate.quietly(voice.handle);
    const uint32_t end = voice.loop_end == SORVANE_LOOP_END_OF_DATA
                             ? static_cast<uint32_t>(plan.sound.data.size())
                             : std::min<uint32_t>(voice.loop_end, plan.sound.data.size());
    const bool repeats = plan.loop_count.value_or(1) != 1 && end > voice.loop_start;
    voice.stream.begin(t, rate * bytes, api_.offset.quietly(voice.handle),
                       repeats ? end - voice.loop_start : 0);
}

// A stream that fell behind: a refill came after the cursor had passed the
// half it was to fill, which was heard once more.
void Player::watch_stream(Voice& voice, size_t index, double t) {
    if (!voice.stream.watching()) {
        return;
    }
    const uint32_t offset = api_.offset.quietly(voice.handle);
    const int32_t loops = api_.loop_count.quietly(voice.handle);
    const bool data_left = loops != 1 || offset < voice.plan.sound.data.size();
    const int halves = voice.stream.look(t, offset, data_left);
    if (halves > 0) {
        const double seconds =
            halves * StreamWatch::HALF_BYTES /
            (api_.playback_rate.quietly(voice.handle) * voice.plan.sound.bytes_per_sample());
        at(t,
           "voice %zu could not keep up: a refill came after the cursor had passed it; "
           "%d half buffer%s (%.0f ms) heard again, the rest that much later",
           index + 1, halves, halves == 1 ? "" : "s", seconds * 1000.0);
    }
}

void Player::start(Voice& voice, size_t index, double t) {
    api_.start(voice.handle);
    watch_from_here(voice, t);
    voice.started = true;
    ++voice.plays;
    const double seconds = play_seconds(voice, t);
    voice.due = seconds < 0.0 ? -1.0 : t + seconds;
    if (scene_.quiet) {
        return;
    }
    if (voice.plays == 1) {
        at(t, "voice %zu starts: %s", index + 1, voice.settings.c_str());
    } else {
        at(t, "voice %zu starts again", index + 1);
    }
}

// A voice that played to its end and reported it is done, or waits to be
// started once more.
void Player::played_to_end(Voice& voice, size_t index, double t) {
    if (static_cast<size_t>(voice.plays) <= voice.plan.again_at.size()) {
        voice.waiting = true;
        voice.done_seen = -1.0;
        return;
    }
    voice.done = true;
    // The changes still to come are not made: say so, with the first of them.
    const size_t rates_left = voice.plan.rate_changes.size() - voice.rates_set;
    const size_t changes_left = voice.plan.changes.size() - voice.changes_made;
    if (rates_left + changes_left == 0 || scene_.quiet) {
        return;
    }
    double first = rates_left > 0 ? voice.plan.rate_changes[voice.rates_set].first : 86400.0;
    if (changes_left > 0) {
        first = std::min(first, voice.plan.changes[voice.changes_made].at);
    }
    const size_t more = rates_left + changes_left - 1;
    at(t, "voice %zu played to its end before its change at %.3f s%s; not made", index + 1, first,
       more > 0 ? (" and " + std::to_string(more) + " more").c_str() : "");
}

// Looks at a voice that plays: moves it, ends it when asked, notes its end.
void Player::poll(Voice& voice, size_t index, double t) {
    if (voice.plan.orbit) {
        place(voice, t - voice.plan.start_at, true);
    }
    if (voice.plan.end_at && t >= *voice.plan.end_at) {
        api_.end(voice.handle);
        voice.done = true;
        if (!scene_.quiet) {
            at(t, "voice %zu ended by the player", index + 1);
        }
        return;
    }
    const auto& changes = voice.plan.rate_changes;
    for (; voice.rates_set < changes.size() && t >= changes[voice.rates_set].first;
         ++voice.rates_set) {
        api_.set_playback_rate(voice.handle, changes[voice.rates_set].second);
        // As the provider took it: a rate too fast to stream is not taken.
        voice.stream.set_rate(t, static_cast<double>(api_.playback_rate.quietly(voice.handle)) *
                                     voice.plan.sound.bytes_per_sample());
        if (!scene_.quiet) {
            at(t, "voice %zu rate set to %d Hz", index + 1,
               static_cast<int>(changes[voice.rates_set].second));
        }
    }
    for (; voice.changes_made < voice.plan.changes.size() &&
           t >= voice.plan.changes[voice.changes_made].at;
         ++voice.changes_made) {
        make_change(voice, index, voice.plan.changes[voice.changes_made], t);
    }
    if (voice.stopped_at >= 0.0) {
        return; // a stopped voice has no end to wait for until it resumes
    }
    watch_stream(voice, index, t);
    if (voice.due >= 0.0 && voice.reports < voice.plays && t > voice.due + REPORT_GRACE) {
        // A report that never comes would keep the scene waiting for ever.
        at(t, "voice %zu never reported its end: due at %.3f s, none %.0f s after", index + 1,
           voice.due, REPORT_GRACE);
        api_.end(voice.handle);
        voice.done = true;
        failed_ = true;
        return;
    }
    uint32_t status = api_.status.quietly(voice.handle);
    if (trace::enabled() && status != voice.last_status) {
        api_.status.show(status, voice.handle);
    }
    voice.last_status = status;
    if (status != SORVANE_STATUS_DONE) {
        return;
    }
    if (voice.done_seen < 0.0) {
        voice.done_seen = t;
    }
    if (voice.reports >= voice.plays) {
        played_to_end(voice, index, t);
    } else if (t - voice.done_seen > REPORT_GRACE) {
        at(t, "voice %zu is done but never reported its end", index + 1);
        voice.done = true;
        failed_ = true;
    }
}

// A timed change of a voice that plays; a stop holds back the time its end
// is due by as long as it lasts.
void Player::make_change(Voice& voice, size_t index, const TimedChange& change, double t) {
    using Kind = TimedChange::Kind;
    SORVANE_VOICE h = voice.handle;
    const Vector& v = change.vector;
    switch (change.kind) {
    case Kind::position:
        api_.set_position(h, v.x, v.y, v.z);
        break;
    case Kind::velocity:
        // The provider counts in units per millisecond.
        api_.set_velocity_vector(h, v.x / 1000.0f, v.y / 1000.0f, v.z / 1000.0f);
        api_.auto_update_position(h, 1);
        break;
    case Kind::volume:
        api_.set_volume(h, static_cast<int32_t>(change.value));
        break;
    case Kind::occlusion:
        api_.set_occlusion(h, static_cast<float>(change.value));
        break;
    case Kind::obstruction:
        api_.set_obstruction(h, static_cast<float>(change.value));
        break;
    case Kind::stop:
        api_.stop(h);
        voice.stream.pause();
        if (voice.stopped_at < 0.0) {
            voice.stopped_at = t;
        }
        break;
    case Kind::resume:
        api_.resume(h);
        if (voice.stopped_at >= 0.0) { // a resume of a voice that plays changes nothing
            watch_from_here(voice, t);
            if (voice.due >= 0.0) {
                voice.due += t - voice.stopped_at;
            }
            voice.stopped_at = -1.0;
        }
        break;
    case Kind::face:
        break; // the listener's alone
    }
    if (!scene_.quiet) {
        at(t, "voice %zu %s", index + 1, change_text(change).c_str());
    }
}

// Makes the listener's changes whose time has come; answers when to look again.
double Player::change_listener(double t, double next) {
    using Kind = TimedChange::Kind;
    const auto& changes = scene_.listener_changes;
    for (; listener_changes_made_ < changes.size() && t >= changes[listener_changes_made_].at;
         ++listener_changes_made_) {
        const TimedChange& change = changes[listener_changes_made_];
        const Vector& v = change.vector;
        if (change.kind == Kind::face) {
            api_.set_orientation(listener_, v.x, v.y, v.z, change.up.x, change.up.y, change.up.z);
        } else {
            api_.set_position(listener_, v.x, v.y, v.z);
        }
        if (!scene_.quiet) {
            at(t, "listener %s", change_text(change).c_str());
        }
    }
    return listener_changes_made_ < changes.size()
               ? std::min(next, changes[listener_changes_made_].at)
               : next;
}

bool same(const Vector& a, const Vector& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// With --paths: where the provider holds each voice that plays and the
// listener, read back from it, for each that moved since its last line;
// answers when to look again. The provider's automatic update moves a voice
// by its own clock, which the player's plan does not know.
double Player::report_paths(double t, double next) {
    if (!scene_.paths) {
        return next;
    }
    if (t < paths_at_) {
        return std::min(next, paths_at_);
    }
    paths_at_ = (std::floor(t / PATH_STEP) + 1.0) * PATH_STEP;
    for (size_t i = 0; i < voices_.size(); ++i) {
        Voice& voice = voices_[i];
        if (!voice.started || voice.done || voice.waiting) {
            continue;
        }
        Vector p;
        api_.position.quietly(voice.handle, &p.x, &p.y, &p.z);
        if (!voice.path_said || !same(*voice.path_said, p)) {
            voice.path_said = p;
            at(t, "path: voice %zu at %s", i + 1, vector_text(p.x, p.y, p.z).c_str());
        }
    }
    if (listener_ != nullptr) {
        Vector p;
        float o[6] = {};
        api_.position.quietly(listener_, &p.x, &p.y, &p.z);
        api_.orientation.quietly(listener_, &o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
        const Vector face{o[0], o[1], o[2]};
        if (!listener_said || !same(listener_said->first, p) ||
            !same(listener_said->second, face)) {
            listener_said = std::make_pair(p, face);
            at(t, "path: listener at %s facing %s", vector_text(p.x, p.y, p.z).c_str(),
               vector_text(face.x, face.y, face.z).c_str());
        }
    }
    return std::min(next, paths_at_);
}

// Prints the reports that came in; answers false if one was not expected.
bool Player::handle_reports(Clock::time_point origin) {
    bool ok = true;
    for (const EndReport& report : take_reports()) {
        // Taken from the callback's stamp, so this can be earlier than the time on a line already
        // printed above it.
        double t = std::chrono::duration<double>(report.when - origin).count();
        if (report.client == 0 || report.client > voices_.size()) {
            at(t, "end of sample for unknown client %u", report.client);
            ok = false;
            continue;
        }
        Voice& voice = voices_[report.client - 1];
        ++voice.reports;
        // A voice that has played once may report once, and after a repeat twice. Anything beyond
        // that is printed as a repeated report and fails the scene.
        if (voice.reports <= voice.plays) {
            at(t, "voice %u end of sample", report.client);
        } else {
            at(t, "voice %u end of sample AGAIN (report %d)", report.client, voice.reports);
            ok = false;
        }
    }
    return ok;
}

// Holds the host mutex as a scene's --stall asks, once its time has come;
// answers when to look again.
double Player::stall_if_due(double t, double next, Clock::time_point origin) {
    // Holds at most one stall per call and moves next_stall_ on before it does. A later stall only
    // lowers the wake time, so that the loop wakes for it.
    if (next_stall_ >= scene_.stalls.size()) {
        return next;
    }
    const auto& [when, milliseconds] = scene_.stalls[next_stall_];
    if (t < when) {
        return std::min(next, when);
    }
    ++next_stall_;
    at(t, "host stall: the mutex is held for %u ms", static_cast<unsigned>(milliseconds));
    vyr32_hold_mutex(milliseconds);
    // The time is read again, because the one passed in dates from before the hold. The wake time
    // returned has then usually passed already, so the loop looks again at once.
    at(elapsed(origin), "host stall over");
    return next;
}

// Takes down what open() and prepare() set up, in reverse order: voices and listener while the
// provider is still active, then the provider, then the host. Each handle and flag is cleared on
// the way, so a second call does nothing; run() relies on that, as finish() closes again.
void Player::close() {
    if (activated_) {
        for (Voice& voice : voices_) {
            if (voice.handle != nullptr) {
                api_.release(voice.handle);
                trace::forget(voice.handle);
                voice.handle = nullptr;
            }
        }
        if (listener_ != nullptr) {
            api_.close_listener(listener_);
            trace::forget(listener_);
            listener_ = nullptr;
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

// Ended by Ctrl-C before the scene's time 0.
int interrupted_exit() {
    std::fprintf(stderr, "player: interrupted before the scene started\n");
    return EXIT_INTERRUPTED;
}

// Closes everything and answers the exit status.
int Player::finish() {
    close();
    char fault[256];
    // Asked after close(), so that faults seen while closing count as well.
    uint32_t faults = vyr32_faults(fault, sizeof fault);
    if (faults != 0) {
        std::fprintf(stderr, "player: the host saw %u faults; the last: %s\n", faults, fault);
        failed_ = true;
    }
    return failed_ ? EXIT_FAILED : 0;
}

int Player::run() {
    catch_interrupts();
    trace::enable(scene_.verbose);
    if (scene_.trace) {
        show_provider_trace();
    }
    // The lines --verbose and --trace print would break into the updating line.
    progress_ = !scene_.quiet && !scene_.verbose && !scene_.trace &&
                (scene_.progress || output_is_terminal());
    if (!open() || (scene_.cue && !play_cue())) {
        close();
        return interrupted() ? interrupted_exit() : EXIT_FAILED;
    }
    if (interrupted()) { // during the cue: no time 0 to tell
        close();
        return interrupted_exit();
    }
    std::sort(scene_.stalls.begin(), scene_.stalls.end());
    for (VoicePlan& plan : scene_.voices) {
        voices_.emplace_back();
        voices_.back().plan = std::move(plan);
    }
    for (size_t i = 0; i < voices_.size(); ++i) {
        if (!prepare(voices_[i], i)) {
            close();
            return EXIT_FAILED;
        }
    }

    Clock::time_point origin = Clock::now();
    if (scene_.cue) {
        auto lead =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(CUE_LEAD));
        origin = std::max(origin, cue_start_ + lead);
        std::this_thread::sleep_until(origin);
        if (interrupted()) {
            close();
            return interrupted_exit();
        }
        // Printed even when quiet: play.py finds time 0 in its recording by it.
        std::printf("cue: scene time 0 is %.6f s after the cue's start\n",
                    std::chrono::duration<double>(origin - cue_start_).count());
        std::fflush(stdout);
    }
    trace::set_origin(origin);
    double scene_end = -1.0;
    for (;;) {
        double t = elapsed(origin);
        if (interrupted()) {
            size_t playing = 0;
            for (Voice& voice : voices_) {
                if (voice.started && !voice.done && !voice.waiting) {
                    api_.end(voice.handle);
                    ++playing;
                }
            }
            handle_reports(origin);
            at(t, "interrupted: %zu voice%s ended, the provider is deactivated", playing,
               playing == 1 ? "" : "s");
            finish();
            std::fprintf(stderr, "player: interrupted\n");
            return EXIT_INTERRUPTED;
        }
        double next = t + TICK; // when to look again
        bool all_done = true;
        for (size_t i = 0; i < voices_.size(); ++i) {
            Voice& voice = voices_[i];
            if (voice.done) {
                continue;
            }
            all_done = false;
            if (!voice.started || voice.waiting) {
                double when = voice.started
                                  ? voice.plan.again_at[static_cast<size_t>(voice.plays) - 1]
                                  : voice.plan.start_at;
                if (t >= when) {
                    voice.waiting = false;
                    start(voice, i, elapsed(origin));
                } else {
                    next = std::min(next, when);
                }
                continue;
            }
            poll(voice, i, t);
            if (voice.plan.end_at && !voice.done) {
                next = std::min(next, *voice.plan.end_at);
            }
            if (voice.changes_made < voice.plan.changes.size() && !voice.done) {
                next = std::min(next, voice.plan.changes[voice.changes_made].at);
            }
            if (voice.rates_set < voice.plan.rate_changes.size() && !voice.done) {
                next = std::min(next, voice.plan.rate_changes[voice.rates_set].first);
            }
        }
        next = change_listener(t, next);
        next = report_paths(t, next);
        next = stall_if_due(t, next, origin);
        if (!handle_reports(origin)) {
            failed_ = true;
        }
        show_progress(t);
        if (scene_end < 0.0) {
            bool out_of_time = scene_.duration && t >= *scene_.duration;
            if (out_of_time && !all_done) {
                for (size_t i = 0; i < voices_.size(); ++i) {
                    Voice& voice = voices_[i];
                    if (voice.started && !voice.done && !voice.waiting) {
                        api_.end(voice.handle);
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
            } else if (scene_.duration) {
                next = std::min(next, *scene_.duration);
            }
        } else if (t >= scene_end + scene_.tail) {
            break;
        }
        std::this_thread::sleep_until(origin + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(next)));
    }

    clear_progress();
    close();
    if (!handle_reports(origin)) {
        failed_ = true;
    }
    return finish();
}

// The player's, the host's and the provider's names and versions; the
// provider is loaded, not started.
int print_version(const ScenePlan& scene) {
    std::printf("player %s, Sorvane's command-line player\n", PLAYER_VERSION);
    std::string host = loaded_path("vyr32.dll");
    std::string host_version = file_version(host);
    std::printf("host vyr32, the stand-in host library: %s, %s\n", host.c_str(),
                host_version.empty() ? "no version resource"
                                     : ("file version " + host_version).c_str());
    uint32_t provider = load_provider_or_say(scene.provider);
    if (provider == 0) {
        return EXIT_FAILED;
    }
    // Only the attribute query is needed here; a provider may lack the rest.
    ProviderApi api;
    api.bind(provider);
    // The result of bind() is not consulted, since it covers all the entries; this tests the
    // single one that is used.
    if (!api.query_attribute) {
        std::fprintf(stderr, "player: %s has no %s\n", scene.provider.c_str(),
                     api.query_attribute.name());
        vyr32_unload_provider(provider);
        return EXIT_FAILED;
    }
    auto name = reinterpret_cast<const char*>(api.query_attribute(SORVANE_ATTRIBUTE_NAME));
    uintptr_t version = api.query_attribute(SORVANE_ATTRIBUTE_VERSION);
    std::string path = loaded_path(scene.provider.c_str());
    std::string file = file_version(path);
    std::printf("provider %s %s: %s, %s\n", name != nullptr ? name : "(unnamed)",
                version_text(version).c_str(), path.c_str(),
                file.empty() ? "no version resource" : ("file version " + file).c_str());
    // Comes after the printing, because the name is a pointer the provider handed out.
    vyr32_unload_provider(provider);
    return 0;
}

// An attribute's value as the kind the provider registered it with says.
std::string attribute_text(uintptr_t value, uintptr_t kind) {
    constexpr uintptr_t TEXT = 7;
    constexpr uintptr_t VERSION = 3;
    // Text values are pointers and may be null, versions are split by version_text(), and all
    // other kinds print as plain decimal numbers.
    if (kind == TEXT) {
        auto text = reinterpret_cast<const char*>(value);
        return text != nullptr ? text : "(none)";
    }
    if (kind == VERSION) {
        return version_text(value);
    }
    return std::to_string(value);
}

void print_attributes(uint32_t provider, const ProviderApi& api) {
    for (const char* interface_name : {SORVANE_AUDIO_SERVICES, SORVANE_SAMPLE_SERVICES}) {
        int32_t rows = vyr32_interface_rows(provider, interface_name);
        for (int32_t i = 0; i < rows; ++i) {
            VYR32_ROW row{};
            if (vyr32_interface_row(provider, interface_name, i, &row) == 0 ||
                row.kind != VYR32_ROW_ATTRIBUTE) {
                continue;
            }
            uintptr_t value = api.query_attribute(static_cast<int32_t>(row.token));
            std::printf("  attribute %s: %s\n", reinterpret_cast<const char*>(row.name),
                        attribute_text(value, row.subtype).c_str());
        }
    }
}

const char* speaker_config_name(DWORD config) {
    // For example, stereo with a wide geometry reads 0x140004, whose low byte 4 is
    // DSSPEAKER_STEREO. Mono and 5.1 come out as "other".
    switch (config & 0xFF) { // the low byte; the geometry rides above it
    case DSSPEAKER_HEADPHONE:
        return "headphone";
    case DSSPEAKER_QUAD:
        return "quad";
    case DSSPEAKER_STEREO:
        return "stereo";
    case DSSPEAKER_SURROUND:
        return "surround";
    default:
        return "other";
    }
}

// What the output's DirectSound is: its device, its primary buffer's format
// and speaker configuration, and the one activation gives it.
void print_directsound() {
    IDirectSound* ds = nullptr;
    IDirectSoundBuffer* primary = nullptr;
    // Needs the host's output open: print_info() calls this between the host's startup and
    // shutdown. The pointers are only borrowed, and nothing here releases them.
    ZOR_get_DirectSound_info(nullptr, &ds, &primary);
    if (ds == nullptr || primary == nullptr) {
        std::printf("DirectSound: the host holds none\n");
        return;
    }
    std::vector<SoundDevice> devices = directsound_devices();
    if (devices.empty()) {
        std::printf("DirectSound device: the default (the device list is empty)\n");
    }
    for (size_t i = 0; i < devices.size(); ++i) {
        std::printf("DirectSound device: %s (%s)%s\n", devices[i].description.c_str(),
                    devices[i].module.c_str(), i == 0 ? ", the default: the host opens it" : "");
    }
    WAVEFORMATEX format{};
    DWORD written = 0;
    // These are COM calls through the C vtable, so the object is passed explicitly and a negative
    // result means failure.
    if (primary->vtbl->GetFormat(primary, &format, sizeof format, &written) < 0) {
        std::printf("primary buffer: its format could not be read\n");
    } else {
        std::printf("primary buffer: %lu Hz, %u-bit, %u channel%s, %s\n",
                    static_cast<unsigned long>(format.nSamplesPerSec),
                    static_cast<unsigned>(format.wBitsPerSample),
                    static_cast<unsigned>(format.nChannels), format.nChannels == 1 ? "" : "s",
                    format.wFormatTag == WAVE_FORMAT_PCM ? "PCM" : "not PCM");
    }
    DWORD config = 0;
    if (ds->vtbl->GetSpeakerConfig(ds, &config) >= 0) {
        std::printf("speaker configuration: %s (0x%lX) now\n", speaker_config_name(config),
                    static_cast<unsigned long>(config));
    }
    std::printf("speaker type: activation sets 0, stereo (DirectSound speaker configuration "
                "0x%lX); --speaker sets another after it\n",
                static_cast<unsigned long>(DSSPEAKER_STEREO));
}

// What a scene would play through: the provider, the host's preferences, the
// output and its DirectSound. The provider is started, not activated.
int print_info(const ScenePlan& scene) {
    for (const auto& [number, value] : scene.preferences) {
        ZOR_set_preference(number, value);
    }
    uint32_t provider = load_provider_or_say(scene.provider);
    if (provider == 0) {
        return EXIT_FAILED;
    }
    ProviderApi api;
    if (!api.bind(provider)) {
        std::fprintf(stderr, "player: %s lacks entries; is it a Sorvane provider?\n",
                     scene.provider.c_str());
        vyr32_unload_provider(provider);
        return EXIT_FAILED;
    }
    int32_t started = api.startup();
    auto name = reinterpret_cast<const char*>(api.query_attribute(SORVANE_ATTRIBUTE_NAME));
    std::string path = loaded_path(scene.provider.c_str());
    std::printf("provider %s %s: %s\n", name != nullptr ? name : "(unnamed)",
                version_text(api.query_attribute(SORVANE_ATTRIBUTE_VERSION)).c_str(), path.c_str());
    std::printf("attributes, as the provider answers before activation:\n");
    print_attributes(provider, api);
    std::printf("host preferences that the host and the provider read:\n");
    size_t count = 0;
    const Preference* preferences = known_preferences(count);
    for (size_t i = 0; i < count; ++i) {
        std::printf("  %u = %d: %s\n", static_cast<unsigned>(preferences[i].number),
                    static_cast<int>(ZOR_get_preference(preferences[i].number)),
                    preferences[i].meaning);
    }
    int status = 0;
    const bool host_started = vyr32_startup() != 0;
    if (!host_started) {
        std::string text = host_error();
        std::fprintf(stderr, "player: the host's output did not open: %s%s\n",
                     name_codes(text).c_str(), output_hint(text).c_str());
        status = EXIT_FAILED;
    } else {
        if (vyr32_output_state() == VYR32_OUTPUT_SILENT) {
            std::printf("output: waveOut, as preference 38 asks: no DirectSound until "
                        "activation reopens the output through it\n");
        } else {
            std::printf("output: DirectSound\n");
            print_directsound();
        }
    }
    // Closed down in reverse, the host last, as a game does.
    if (started == SORVANE_OK || started == SORVANE_ALREADY) {
        api.shutdown();
    }
    vyr32_unload_provider(provider);
    if (host_started) {
        vyr32_shutdown();
    }
    return status;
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
        return EXIT_BAD_COMMAND_LINE;
    }
    if (scene.help) {
        std::fputs(usage_text(), stdout);
        return 0;
    }
    if (scene.version) {
        return print_version(scene);
    }
    if (scene.info) {
        return print_info(scene);
    }
    // A scene file's timeline shows what will happen before it does.
    if (scene.dry_run || (scene.from_file && !scene.quiet)) {
        std::fputs(timeline_text(scene).c_str(), stdout);
        std::fflush(stdout);
    }
    if (scene.dry_run) {
        return 0;
    }
    Player player(std::move(scene));
    return player.run();
}
