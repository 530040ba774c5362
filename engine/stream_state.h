#pragma once

#include <cstdint>

#include "engine/records.h"
#include "engine/voice.h"

// How long a playing voice may go on making no progress, once all it was
// given has been heard, before the service gives it up and reports its end.
// A lost buffer that Restore brings back, or a tick or two of failures,
// stays well inside it; a second is about three halves at 22,050 Hz 16-bit,
// so the stale buffer is not heard for long and the host hears of the end
// soon. Counted from the estimate, so a voice whose data is still playing
// (a half lasts up to many seconds at low rates) is never cut short.
constexpr uint32_t GIVE_UP_MS = 1000;

// Fresh state for the voice; activation calls it while no timer runs.
void clear_stream_state(const VOICE& voice);

// Data bound at this rate, which its buffer was made at: the voice plays at
// it from here on.
void stream_bind_rate(const VOICE& voice, uint32_t data_rate);

// A voice allocated anew plays at the default rate until data is bound.
void stream_default_rate(const VOICE& voice, uint32_t rate);

// The host has set rate, and DirectSound took it or not: the voice plays at
// it from now on (0 plays the data's own rate), or, refused, at the rate it
// played before. What was written and is still to be heard is rescaled to
// the rate that plays.
void stream_set_rate(const VOICE& voice, uint32_t rate, bool taken);

// The rate the voice is heard at, in Hz, which its estimate is worked at.
inline uint32_t played_rate_of(const VOICE& voice) {
    return voice.stream.played_rate.load();
}

// The estimate of when the last data written is heard starts again at now:
// nothing written before can still be heard.
void stream_restart_estimate(const VOICE& voice, uint32_t now);
// count bytes more of data were written at bytes_per_second (0: of no known
// duration, which adds nothing). The estimate goes on from its finish time;
// if the clock has passed that, from now and the lead bytes still to play
// before the new data is heard.
void stream_extend_estimate(const VOICE& voice, uint32_t now, uint32_t count, uint32_t lead,
                            uint32_t bytes_per_second);
// The voice is heard at rate after from now on, at before until now: what was
// written and is still to be heard takes before / after as long.
void stream_rescale_estimate(const VOICE& voice, uint32_t now, uint32_t before, uint32_t after);

// A play begins: its estimate is not reached and it has made no progress
// it could have lost.
void stream_begin_play(const VOICE& voice);

// The estimate counts as reached from now on, whatever the clock later reads.
void stream_mark_reached(const VOICE& voice);
// What the voice has to play has changed: its estimate is one to reach again.
void stream_clear_reached(const VOICE& voice);
bool stream_reached(const VOICE& voice);

// One tick's account of a playing voice: whether a refill DirectSound took
// was made, and whether some call failed it. Answers true when the voice has
// made no progress for GIVE_UP_MS past the time all it was given has been
// heard: DirectSound has stopped taking its data, so it is to be given up.
// A voice is making no progress while its calls fail, or once it has gone
// longer without a refill than a half takes to play (a cursor that stands
// still, or reads that fail on every other tick so that no crossing is ever
// seen). The clock is read only then, so a healthy voice's tick makes
// exactly the calls it always made.
bool stream_tick_stuck(const VOICE& voice, bool refilled, bool failed);

// How long the voice has been making no progress, in ms.
uint32_t stream_stuck_for(const VOICE& voice);

// What one tick's cursor read leaves the tick to judge a crossing by.
struct CURSOR_JUDGEMENT {
    // The cursor to judge a crossing against, or NO_PLAY_CURSOR: the read
    // only records.
    uint32_t against;
    // Which half plays is not known: the tick refills nothing and makes no
    // progress.
    bool lost;
};

// Notes one tick's cursor read (read: it gave play_cursor, in the buffer).
// A good read after failed ones judges a crossing against the cursor the
// voice was judged by before them when the cursor cannot have played a half
// since: fewer ticks have passed than a half lasts at the rate it plays,
// less STREAM_TICK_JITTER_MS. After a longer gap the cursor may have gone
// past both boundaries, and the half it is in may hold what was heard
// already: the voice has lost its place, and refills nothing (so nothing it
// writes is heard twice or out of order) until all it wrote can have been
// heard; then both halves hold what was heard, and the one the cursor is not
// in is refilled. A voice that loses its place again within GIVE_UP_MS of
// finding it refills nothing more, and is given up once what it wrote has
// been heard (stream_tick_stuck). Inline for the healthy voice's read, which
// has nothing to note: the tick's code stays on the service's own pages.
CURSOR_JUDGEMENT stream_note_cursor_read(const VOICE& voice, bool read, uint32_t play_cursor);
inline CURSOR_JUDGEMENT stream_judge_cursor(const VOICE& voice, bool read, uint32_t play_cursor) {
    if (read && voice.stream.failed_reads.load() == 0) {
        return {NO_PLAY_CURSOR, false};
    }
    return stream_note_cursor_read(voice, read, play_cursor);
}

// True when time a is at or after time b on the millisecond clock, which
// wraps every 49.7 days: the sign of the 32-bit difference decides.
inline bool time_reached(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) >= 0;
}
