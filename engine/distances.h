#pragma once

#include "engine/records.h"
#include "engine/voice.h"

// Sends the voice's stored distances to its 3D buffer, if it has one, as
// deferred settings it commits.
void apply_distances(const VOICE& voice);
