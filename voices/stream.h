#pragma once

#include <cstdint>

#include "host/call.h"
#include "voices/sample.h"

// Timer callback, 20 times a second: refills the half each playing voice has
// just left and reports ends.
void HOST_CALL stream_service(uint32_t timer_value);

// Refills one half (0 or 1) of the voice buffer from the voice's data.
// Answers 1 when this refill ended a voice whose end had not been reported.
uint32_t fill_half(SAMPLE3D* sample, uint32_t half, uint32_t count);

// A data position rounded down to a whole sample.
uint32_t whole_samples(uint32_t position, int32_t bytes_per_sample);

// All data has been written and its time has passed on the clock.
bool all_data_heard(const SAMPLE3D* sample);

EOS_CALLBACK HOST_CALL Y3D_set_3D_EOS(uint32_t client, SAMPLE3D* sample, EOS_CALLBACK callback);
