#pragma once

// The provider's two timer services, fired as the host's timer thread would.

namespace fuzz {

// A tick of the streaming service. It must read the cursor of every voice
// that plays and that no entry holds exactly once, and no other; the answers
// it got are then counted against each watched play.
void stream_tick();
void position_tick();

} // namespace fuzz
