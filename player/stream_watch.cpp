#include "player/stream_watch.h"

#include <algorithm>
#include <cmath>

namespace {

// The lead over the clock is greatest just after each refill: two halves
// when the stream keeps up, less the tick's lateness. Over two halves and a
// bit more the window always holds a refill made in step, not only the one
// that comes late after a stall, whose lead is less by up to a half more.
constexpr double WINDOW_HALVES = 2.0;
constexpr double WINDOW_BEYOND = 0.1; // seconds
// Halves heard again: 2 - the greatest lead in halves, rounded so that a
// lead of 1.3 halves or more counts none (in step it is 1.7 or more).
constexpr double LOST_ROUNDING = 0.3;
// Looks further apart than two ticks begin the window anew.
constexpr double LONGEST_GAP = 0.1; // seconds

bool too_fast(double bytes_per_second) {
    return bytes_per_second <= 0.0 ||
           StreamWatch::HALF_BYTES / bytes_per_second < StreamWatch::SHORTEST_HALF;
}

} // namespace

void StreamWatch::begin(double t, double bytes_per_second, uint32_t offset, uint32_t loop_block) {
    // A repeated pass that divides a half leaves the offset where it was
    // after a refill: refills could not be counted.
    watching_ = !too_fast(bytes_per_second) &&
                (loop_block == 0 || static_cast<uint32_t>(HALF_BYTES) % loop_block != 0);
    began_ = t;
    at_ = t;
    bytes_per_second_ = bytes_per_second;
    heard_ = 0.0;
    written_ = 2.0 * HALF_BYTES;
    offset_ = offset;
    lost_ = 0;
    leads_.clear();
}

void StreamWatch::set_rate(double t, double bytes_per_second) {
    heard_ += (t - at_) * bytes_per_second_;
    at_ = t;
    bytes_per_second_ = bytes_per_second;
    if (too_fast(bytes_per_second)) {
        watching_ = false;
    }
}

int StreamWatch::look(double t, uint32_t offset, bool data_left) {
    if (!watching_) {
        return 0;
    }
    if (t - at_ > LONGEST_GAP) {
        // After a wait (a stall of the host's, a player held back) the first
        // looks come before the refills the ticks then catch up with.
        leads_.clear();
        began_ = t;
    }
    heard_ += (t - at_) * bytes_per_second_;
    at_ = t;
    if (offset != offset_) {
        // A refill writes a half; a look seldom misses one, but after a
        // long wait the offset may have moved by two.
        const double moved = offset > offset_ ? offset - offset_ : HALF_BYTES;
        written_ += std::max(1.0, std::round(moved / HALF_BYTES)) * HALF_BYTES;
        offset_ = offset;
    }
    if (!data_left) {
        watching_ = false; // the last refills write silence: the end, not a lag
        return 0;
    }
    const double half_seconds = HALF_BYTES / bytes_per_second_;
    const double window = WINDOW_HALVES * half_seconds + WINDOW_BEYOND;
    leads_.emplace_back(t, written_ - heard_);
    while (leads_.front().first < t - window) {
        leads_.pop_front();
    }
    if (t - began_ < window) {
        return 0;
    }
    double most = leads_.front().second;
    for (const auto& [when, lead] : leads_) {
        most = std::max(most, lead);
    }
    const int lost = static_cast<int>(std::floor(2.0 + LOST_ROUNDING - most / HALF_BYTES));
    if (lost <= lost_) {
        return 0;
    }
    const int found = lost - lost_;
    lost_ = lost;
    return found;
}
