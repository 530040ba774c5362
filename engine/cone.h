#pragma once

#include "engine/records.h"
#include "engine/voice.h"

// Clamps the stored outside volume to 0..127 and sends the voice's cone to
// its 3D buffer, which it must have, as deferred settings it commits.
void apply_cone(const VOICE& voice);

// Stores the cone as passed, and applies it when the voice has a 3D buffer.
void set_cone(const VOICE& voice, float inner_angle, float outer_angle, int32_t outside_volume);
