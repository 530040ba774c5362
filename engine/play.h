#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/voice.h"

// Fills both halves from offset and plays the buffer. The caller has halted
// the voice, so the refills start on a silent, rewound buffer; this takes the
// voice with a slot_hold (the caller holds the host mutex) and changes
// nothing if the hold gives up or the voice has no buffer.
void play_from_offset(const VOICE& voice);

// Sends playback_rate to the buffer, and the voice's estimate goes on at the
// rate that plays. Nothing without a buffer: binding sets the rate then.
void apply_playback_rate(const VOICE& voice);
