#pragma once

#include "engine/records.h"
#include "engine/voice.h"

// Clamps the stored outside volume to 0..127 and sends the voice's cone to
// its 3D buffer, which it must have, as deferred settings it commits.
void apply_cone(const VOICE& voice);
