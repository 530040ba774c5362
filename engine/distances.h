#pragma once

#include "engine/records.h"
#include "engine/voice.h"

// Sends the voice's stored distances to its 3D buffer, if it has one, as
// deferred settings it commits.
void apply_distances(const VOICE& voice);

// Stores the distances as passed, even with the minimum above the maximum,
// and applies them.
void set_distances(const VOICE& voice, float max_distance, float min_distance);
