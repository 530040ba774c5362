#pragma once

#include "engine/voice.h"

// A voice its caller holds: the streaming service leaves it alone and no
// other entry changes its buffer until the hold that made this ends. The
// operations that must run with the voice held take one, so that a call
// without the hold does not compile. Made only by the holds (slot_hold and
// service_hold, engine/slots.h), and lives inside the hold that made it; it
// refers to the VOICE the hold was taken with, which outlives the hold (a
// hold cannot be taken with a temporary one).
class HELD_VOICE {
  public:
    const VOICE& voice;

    HELD_VOICE(const HELD_VOICE&) = delete;
    HELD_VOICE& operator=(const HELD_VOICE&) = delete;

  private:
    explicit HELD_VOICE(const VOICE& held) : voice(held) {}

    friend class slot_hold;
    friend class service_hold;
};
