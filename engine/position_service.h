#pragma once

#include <cstdint>

#include "engine/vectors.h"
#include "host/call.h"

// Moves the place by its velocity over elapsed_ms; one that stands stays
// where it is and DirectSound hears nothing.
void advance(const PLACE& place, float elapsed_ms);
// Where the place moves to over elapsed_ms, or false if it stands.
bool moved_position(const PLACE& place, float elapsed_ms, float* x, float* y, float* z);

// Timer callback, every POSITION_PERIOD_US, on the host's timer thread, under
// the host mutex as the host runs it (the timer contract, docs/design.md):
// advances every voice whose update is on and that plays or is stopped, then
// the listener if its update is on. Takes no hold on the voices: it reads and
// writes only their vectors, and calls SetPosition on their 3D buffers. It
// does not rely on the mutex to keep a 3D buffer alive: it marks the voice it
// moves (moving_slot), and a release of the buffers waits for the mark to go
// (engine/voice_in_motion.h).
void HOST_CALL position_service(uint32_t timer_value);
