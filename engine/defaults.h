#pragma once

#include <cstdint>

#include "engine/records.h"

// What a voice and the listener hold until the host sets otherwise. Binding
// hands the voice's to DirectSound through the setters, activation the
// listener's.

struct DIRECTION {
    float x;
    float y;
    float z;
};

// A voice allocated anew, until data is bound.
constexpr uint32_t DEFAULT_PLAYBACK_RATE = 22050;

// A voice with data bound; its position stays as the slot last held it.
constexpr float DEFAULT_MAX_DISTANCE = 200.0f;
constexpr float DEFAULT_MIN_DISTANCE = 1.0f;
constexpr float DEFAULT_OBSTRUCTION = 0.0f;
constexpr float DEFAULT_OCCLUSION = 0.0f;
constexpr float DEFAULT_CONE_ANGLE = 360.0f; // inner and outer: sound all round
constexpr int32_t DEFAULT_CONE_OUTSIDE_VOLUME = MAX_LINEAR_VOLUME;

// A voice's and the listener's orientation and velocity; the listener's
// position too.
constexpr DIRECTION DEFAULT_FACE = {0.0f, 0.0f, 1.0f};
constexpr DIRECTION DEFAULT_UP = {0.0f, 1.0f, 0.0f};
constexpr DIRECTION DEFAULT_VELOCITY = {0.0f, 0.0f, 0.0f};
constexpr DIRECTION DEFAULT_LISTENER_POSITION = {0.0f, 0.0f, 0.0f};
