#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/voice.h"

// Start, resume and stop of an allocated voice, on a host thread that holds
// the host mutex. Start and resume take the voice twice: halt_sample takes
// it and gives it back, then a second hold fills both halves and plays the
// buffer. Each changes nothing if a hold gives up, and a voice without a
// buffer stays as the halt left it.

// Plays the voice from its first byte; nothing for a voice without data.
void start_voice(const VOICE& voice);
// Plays the voice on from offset; nothing for a playing voice, nor for one
// without data.
void resume_voice(const VOICE& voice);
// Stops a voice that is exactly playing, silenced, keeping its offset.
void stop_voice(const VOICE& voice);

// Sends playback_rate to the buffer, and the voice's estimate goes on at the
// rate that plays. Nothing without a buffer: binding sets the rate then.
void apply_playback_rate(const VOICE& voice);
