#pragma once

#include <cstdint>

#include "engine/vectors.h"
#include "host/call.h"

// Moves the place by its velocity over elapsed_ms; one that stands stays
// where it is and DirectSound hears nothing.
void advance(const PLACE& place, float elapsed_ms);

// Timer callback, every POSITION_PERIOD_US, on the host's timer thread: advances every
// voice whose update is on and that plays or is stopped, then the listener
// if its update is on. Takes no hold on the voices: it reads and writes only
// their vectors, and calls SetPosition on their 3D buffers, which only
// binding and deactivation replace, and those the host runs under the mutex
// it runs its timers under.
void HOST_CALL position_service(uint32_t timer_value);
