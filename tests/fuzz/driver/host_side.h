#pragma once

// The host's side of plays: the entries that start and end them, through
// which the harness holds each play it makes to its end, and the end
// report the host registers.

#include <cstdint>

#include "engine/records.h"
#include "host/call.h"

namespace fuzz {

// Start or resume through the entry, and hold the play it makes to its end.
void start_voice(SAMPLE3D* sample, bool resume);
void set_callback(uint32_t client, SAMPLE3D* sample, EOS_CALLBACK callback);
void release_voice(SAMPLE3D* sample);

// The end callback: counts and checks the report, then does what
// callback_action asks of the host inside it (start, resume, end, release,
// drop the callback).
void HOST_CALL end_reported(uint32_t client);

} // namespace fuzz
