#pragma once

// What the player plays: voices with their sound and 3D settings, read from
// the command line, or the built-in demo scene.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/sounds.h"
#include "sorvane/provider.h"

struct Vector {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Orbit {
    float radius = 0.0f;
    float seconds_per_turn = 0.0f;
    float height = 0.0f;
};

struct LoopBlock {
    double start = 0.0; // seconds of the data
    double end = -1.0;  // < 0: the end of the data
};

// A change a scene makes at a time: to a voice or, for position and face,
// to the listener.
struct TimedChange {
    enum class Kind { position, velocity, volume, occlusion, obstruction, stop, resume, face };
    double at = 0.0; // scene seconds
    Kind kind = Kind::position;
    Vector vector;               // position, velocity, face
    Vector up{0.0f, 1.0f, 0.0f}; // face: the listener's up direction
    double value = 0.0;          // volume, occlusion, obstruction
    std::string where;           // "FILE:LINE: " of its line
};

struct VoicePlan {
    std::string source;
    Sound sound;
    double start_at = 0.0;
    std::optional<double> end_at;
    Vector position{0.0f, 0.0f, 1.0f};
    std::optional<Orbit> orbit;
    std::optional<Vector> velocity; // units per second, with automatic position update
    std::optional<int32_t> loop_count;
    std::optional<LoopBlock> loop_block;
    std::optional<int32_t> volume;
    std::optional<int32_t> playback_rate;
    std::optional<float> obstruction;
    std::optional<float> occlusion;
    std::optional<Vector> face;
    std::optional<Vector> cone;                       // inside angle, outside angle, outside volume
    std::optional<std::pair<float, float>> distances; // maximum, minimum
    // Scene seconds and the playback rate set then, in time order.
    std::vector<std::pair<double, int32_t>> rate_changes;
    // Scene seconds at which the voice starts once more (or at its end, if
    // it plays yet), in time order: one more play each.
    std::vector<double> again_at;
    std::vector<TimedChange> changes; // in time order
    std::string where; // "FILE:LINE: " of its block in a scene file; empty on the command line
};

struct ScenePlan {
    std::vector<VoicePlan> voices;
    std::string provider = SORVANE_DLL_NAME;
    std::optional<int32_t> speaker_type;
    std::optional<double> duration;
    double tail = 0.5;
    std::vector<std::pair<uint32_t, int32_t>> preferences;
    std::vector<std::pair<double, uint32_t>>
        stalls; // scene time, milliseconds the host mutex is held
    std::optional<Vector> listener_position;
    std::optional<std::pair<Vector, Vector>> listener_orientation; // face, up
    std::vector<TimedChange> listener_changes;                     // in time order
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool verbose = false;
    bool trace = false;                // the provider's trace lines as they come
    bool info = false;                 // what the provider, the host and DirectSound are
    bool progress = false;             // the elapsed time on one line, even when not a terminal
    bool cue = false;                  // a short sound before the scene, for play.py to align on
    bool dry_run = false;              // print the timeline and exit
    bool paths = false;                // "path:" lines of where the provider holds each object
    bool from_file = false;            // a scene file was read: its timeline is printed
    std::vector<std::string> warnings; // about files that play, but not as they claim
};

// Reads the command line. On failure answers false with a message; a value
// out of its range, an unknown option, a missing, damaged or unreadable file
// is such a failure.
bool parse_command_line(const std::vector<std::string>& args, ScenePlan& scene, std::string& error);

// Reads options and sounds into scene, as the command line gives them,
// without the checks of the whole scene that parse_command_line makes at
// its end (a scene file reads each of its lines so).
bool read_arguments(const std::vector<std::string>& args, ScenePlan& scene, std::string& error);

// Inserts a change into changes after those at the same time or earlier.
void insert_in_time_order(std::vector<TimedChange>& changes, const TimedChange& change);

// The built-in scene: a buzz circling the listener, a beep looping at a
// fixed place on the left, a chirp on the right that ends and reports it.
ScenePlan demo_scene();

const char* usage_text();

// The host preferences a scene may set, with the values each takes.
struct Preference {
    uint32_t number;
    int32_t most;
    const char* meaning;
};
const Preference* known_preferences(size_t& count);
