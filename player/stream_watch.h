#pragma once

// Whether a voice's stream keeps up, told from outside the provider: the
// data it has written (its offset, polled) against the data the clock says
// has been heard since the voice started. The provider writes a voice's
// buffer in halves as the cursor leaves each one; a half not refilled
// before the cursor comes back to it is heard once more, and from then on
// everything is heard that much later, so the most written ahead of the
// clock drops by a whole half.

#include <cstdint>
#include <deque>
#include <utility>

class StreamWatch {
  public:
    // The provider's half buffer and its streaming tick, as it documents them.
    static constexpr double HALF_BYTES = 16384.0;
    // A half shorter than this (a faster voice) leaves too little room for
    // the tick's lateness and the clock's error under Wine on a busy
    // machine: such a voice is not watched. (At 186 ms, 44100 Hz 16-bit,
    // a lead in step was read as a half heard again.)
    static constexpr double SHORTEST_HALF = 0.3; // seconds

    // A play begins at scene time t (a start or a resume, which write both
    // halves from the offset); loop_block is the bytes of a repeated pass, 0
    // for none.
    void begin(double t, double bytes_per_second, uint32_t offset, uint32_t loop_block);
    // Stopped: the buffer stands, until a resume begins a play again.
    void pause() {
        watching_ = false;
    }
    void set_rate(double t, double bytes_per_second);
    // A look at scene time t at the offset the provider answers; data_left:
    // not yet all of the last pass written. Answers how many halves were
    // newly found heard again.
    int look(double t, uint32_t offset, bool data_left);
    bool watching() const {
        return watching_;
    }

  private:
    bool watching_ = false;
    double began_ = 0.0; // the play's start, or the look after the last wait
    double at_ = 0.0;    // the last look
    double bytes_per_second_ = 0.0;
    double heard_ = 0.0;   // bytes, by the clock, since the play began
    double written_ = 0.0; // bytes the provider wrote since then
    uint32_t offset_ = 0;
    int lost_ = 0;                                // halves heard again, so far this play
    std::deque<std::pair<double, double>> leads_; // (time, written - heard), the last window
};
