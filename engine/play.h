#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/voice.h"

// Fills both halves from offset and plays the buffer. The caller has halted
// the voice, so the refills start on a silent, rewound buffer; this takes the
// voice with a slot_hold (the caller holds the host mutex) and changes
// nothing if the hold gives up or the voice has no buffer.
void play_from_offset(const VOICE& voice);

// Sends playback_rate to the buffer; heard_before is the rate the voice was
// heard at until now.
void apply_playback_rate(const VOICE& voice, uint32_t heard_before);
