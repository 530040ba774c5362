#pragma once

// What the player plays: voices with their sound and 3D settings, read from
// the command line, or the built-in demo scene.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "player/sounds.h"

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

struct VoicePlan {
    std::string source;
    Sound sound;
    double start_at = 0.0;
    std::optional<double> end_at;
    Vector position{0.0f, 0.0f, 1.0f};
    std::optional<Orbit> orbit;
    std::optional<Vector> velocity; // units per second, with automatic position update
    std::optional<int32_t> loop_count;
    std::optional<std::pair<double, double>> loop_block; // seconds of the data; < 0: end of data
    std::optional<int32_t> volume;
    std::optional<int32_t> playback_rate;
    std::optional<float> obstruction;
    std::optional<float> occlusion;
    std::optional<Vector> face;
    std::optional<Vector> cone;                       // inner angle, outer angle, outside volume
    std::optional<std::pair<float, float>> distances; // maximum, minimum
};

struct ScenePlan {
    std::vector<VoicePlan> voices;
    std::string provider = "sorvane.dll";
    std::optional<int32_t> speaker_type;
    std::optional<double> duration;
    double tail = 0.5;
    std::vector<std::pair<uint32_t, int32_t>> preferences;
    bool help = false;
    bool quiet = false;
    std::vector<std::string> warnings; // about files that play, but not as they claim
};

// Reads the command line. On failure answers false with a message; a missing,
// damaged, non-PCM or stereo file is such a failure.
bool parse_command_line(const std::vector<std::string>& args, ScenePlan& scene, std::string& error);

// The built-in scene: a buzz circling the listener, a beep looping at a
// fixed place on the left, a chirp on the right that ends and reports it.
ScenePlan demo_scene();

const char* usage_text();
