#pragma once

// The host timers that run the two services (engine/stream.h and
// engine/position_service.h). Between start and stop their callbacks come on
// the host's timer thread; none comes after stop.

// Proof that both timers are stopped and released: no service runs any
// more, so deactivation may do what otherwise needs a voice's hold. Made
// only by stop_service_timers, and kept no longer than the scope that
// stopped them.
class [[nodiscard]] TIMERS_STOPPED {
  public:
    TIMERS_STOPPED(const TIMERS_STOPPED&) = delete;
    TIMERS_STOPPED& operator=(const TIMERS_STOPPED&) = delete;

  private:
    TIMERS_STOPPED() = default;
    friend TIMERS_STOPPED stop_service_timers();
};

// Registers and starts the position timer, then the stream timer; their
// callbacks may run from each start on.
void start_service_timers();

// Stops and releases the position timer, then the stream timer.
TIMERS_STOPPED stop_service_timers();
