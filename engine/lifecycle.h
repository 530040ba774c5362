#pragma once

#include <cstdint>

// Activation binds the provider to the host's DirectSound output: the
// host's preferences, its DirectSound object and primary buffer, the
// listener, the capability test, the listener's reset, every slot free, the
// two service timers started, speaker type 0. Deactivation stops the timers,
// halts, frees and releases every voice, and releases the listener. Both
// run on a host thread holding the host mutex, which deactivation gives up
// at each voice it waits for.
//
// enable true activates, false deactivates. Answers SORVANE_OK, or the code
// of the refusal, whose text the host has been given.
int32_t change_activation(bool enable);
