#pragma once

// A scene's timeline: every event it plans, with its time, voice and
// values, in time order, as the player prints it before it plays.

#include <string>

#include "player/scene.h"

std::string timeline_text(const ScenePlan& scene);

// A timed change's values in words: "position (1, 0, 0)", "volume 64".
std::string change_text(const TimedChange& change);
