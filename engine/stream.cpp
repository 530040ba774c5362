#include "engine/stream.h"

#include <cstring>

#include "engine/buffer.h"
#include "engine/copy.h"
#include "engine/service_points.h"
#include "engine/slots.h"
#include "engine/slots_to_visit.h"
#include "engine/stream_state.h"
#include "host/ds_calls.h"
#include "host/system.h"
#include "host/trace.h"

namespace {

// Refills past the end of the data that write silence and let the voice play
// on; the next one ends it, the fourth past the data.
constexpr int32_t SILENT_REFILLS_BEFORE_END = 3;

// A data position rounded down to a whole sample.
uint32_t whole_samples(uint32_t position, int32_t bytes_per_sample) {
    if (bytes_per_sample <= 1) {
        return position;
    }
    return position - position % static_cast<uint32_t>(bytes_per_sample);
}

// Where the pass in progress ends: the end of the data on the last pass or
// when the loop end lies at or past it, else the loop end.
uint32_t pass_end(int32_t loop_count, uint32_t loop_end, uint32_t length) {
    if (loop_count == 1 || loop_end == LOOP_END_OF_DATA || loop_end >= length) {
        return length;
    }
    return loop_end;
}

// Counts one pass down; 0 repeats for ever, every other count wraps at 32
// bits.
int32_t count_pass(int32_t loop_count) {
    if (loop_count == 0) {
        return 0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(loop_count) - 1u);
}

// Writes a field back only if the refill changed it and the host did not
// meanwhile: its setters do not wait for a refill, and a loop count of 1 set
// to let an endless loop finish must not be lost.
template <typename T> void write_back(shared<T>& field, T seen, T now) {
    if (now != seen) {
        field.compare_exchange(seen, now, std::memory_order_relaxed);
    }
}

// Where a refill writes: the first region the lock handed back, then the
// second, as one run. The Lock of a half answers one region, which the
// copies then write exactly as if there were no second.
class REFILL_OUT {
  public:
    explicit REFILL_OUT(const BUFFER_REGIONS& regions)
        : at_(static_cast<uint8_t*>(regions.first)), left_(regions.first_length),
          next_(static_cast<uint8_t*>(regions.second)), next_length_(regions.second_length) {}

    uint32_t remaining() const {
        return left_ + next_length_;
    }
    // n is at most remaining().
    void copy(const uint8_t* from, uint32_t n) {
        while (n != 0) {
            const uint32_t here = take(n);
            copy_bytes(at_, from, here);
            advance(here);
            from += here;
            n -= here;
        }
    }
    void fill(uint8_t byte, uint32_t n) {
        while (n != 0) {
            const uint32_t here = take(n);
            std::memset(at_, byte, here);
            advance(here);
            n -= here;
        }
    }

  private:
    uint32_t take(uint32_t n) {
        if (left_ == 0) {
            at_ = next_;
            left_ = next_length_;
            next_length_ = 0;
        }
        return n < left_ ? n : left_;
    }
    void advance(uint32_t n) {
        at_ += n;
        left_ -= n;
    }

    uint8_t* at_;
    uint32_t left_;
    uint8_t* next_;
    uint32_t next_length_;
};

// One reading of what the host's setters may change during a refill, which
// do not wait for it: every bound below holds for the copy. Every position
// the copy starts or ends at is a whole sample, so a pass never starts
// inside one.
struct DATA_VIEW {
    int32_t bytes_per_sample;
    const uint8_t* bytes;
    uint32_t length;
    uint32_t loop_start;
    uint32_t loop_end;
};

// Where the play is: the offset into the data and the passes left.
struct PLAY_POSITION {
    uint32_t offset;
    int32_t loop_count;
};

DATA_VIEW data_view(const SAMPLE3D& sample) {
    const int32_t bytes_per_sample = sample.bytes_per_sample.load();
    const uint8_t* const bytes = sample.data.load();
    const uint32_t length = whole_samples(sample.length.load(), bytes_per_sample);
    const uint32_t loop_start = whole_samples(sample.loop_start.load(), bytes_per_sample);
    const uint32_t loop_end = sample.loop_end.load();
    return {bytes_per_sample, bytes, length, loop_start,
            loop_end == LOOP_END_OF_DATA ? LOOP_END_OF_DATA
                                         : whole_samples(loop_end, bytes_per_sample)};
}

// Where a refill of count bytes starts from what the host's fields said. A
// refill of whole samples leaves a whole-sample offset whole, so one off a
// sample was set by the host and is taken back to its sample. Samples that
// do not divide the refill (24-bit ones) leave the running offset between
// two halves off a sample; it must stay where it is.
PLAY_POSITION start_position(const PLAY_POSITION& seen, const DATA_VIEW& data, uint32_t count) {
    const int32_t bytes_per_sample = data.bytes_per_sample;
    const bool whole_refill =
        bytes_per_sample <= 1 || count % static_cast<uint32_t>(bytes_per_sample) == 0;
    return {whole_refill ? whole_samples(seen.offset, bytes_per_sample) : seen.offset,
            seen.loop_count};
}

// The pass in progress has ended: on to the next from the loop start, or
// false on the last pass. A repeated pass that would yield nothing ends the
// looping (counting such passes down one by one would end on the last pass
// from loop_start; going there at once also ends the endless and the
// negative counts).
bool next_pass(const DATA_VIEW& data, PLAY_POSITION& at) {
    if (at.loop_count == 1) {
        return false;
    }
    at.offset = data.loop_start;
    at.loop_count = count_pass(at.loop_count);
    if (at.offset >= pass_end(at.loop_count, data.loop_end, data.length)) {
        at.loop_count = 1;
    }
    return true;
}

// Copies data into out from at on, pass after pass, until out is full or the
// last pass has run out; answers the bytes copied. An offset at or past the
// pass end means that pass has ended, so fields set without regard to each
// other neither make the copy leave the data nor keep it turning without
// output.
uint32_t copy_passes(REFILL_OUT& out, const DATA_VIEW& data, PLAY_POSITION& at) {
    uint32_t copied = 0;
    while (out.remaining() != 0) {
        const uint32_t end = pass_end(at.loop_count, data.loop_end, data.length);
        const uint32_t available = at.offset < end ? end - at.offset : 0;
        if (available != 0) {
            const uint32_t room = out.remaining();
            const uint32_t n = room < available ? room : available;
            out.copy(data.bytes + at.offset, n);
            at.offset += n;
            copied += n;
        } else if (!next_pass(data, at)) {
            break;
        }
    }
    return copied;
}

struct RUN_OUT {
    bool ended;    // the voice is done
    bool reported; // it was still exactly playing: its end is reported now
};

// The data has run out with room left in out: silence fills it, and the
// refill that runs out SILENT_REFILLS_BEFORE_END times over ends the voice.
RUN_OUT run_out(SAMPLE3D& sample, REFILL_OUT& out, const DATA_VIEW& data, PLAY_POSITION& at) {
    if (at.offset > data.length) {
        at.offset = data.length; // an offset set past the data: all of it has been written
    }
    RUN_OUT result{false, false};
    const int32_t underruns = sample.underrun_count.load();
    sample.underrun_count.store(underruns + 1);
    if (underruns >= SILENT_REFILLS_BEFORE_END) {
        result.ended = true;
        result.reported = sample.status.load() == STATUS_PLAYING;
        sample.status.store(STATUS_DONE);
    }
    out.fill(silence_byte(data.bytes_per_sample), out.remaining());
    return result;
}

struct REFILL {
    bool locked;
    bool ended; // this refill ended a voice whose end had not been reported
};

// lead: bytes still to play before the half is heard, which matters when the
// data has run behind the clock (a stall of the host, a refill that failed):
// the half is heard once the cursor has played the rest of the other one.
REFILL refill_half(const HELD_VOICE& held, uint32_t half, uint32_t count, uint32_t lead) {
    BUFFER_REGIONS regions{};
    if (buffer_lock_region(held, half * count, count, &regions) == 0) {
        return {false, false};
    }
    const VOICE& voice = held.voice;
    SAMPLE3D& sample = voice.sample;
    const DATA_VIEW data = data_view(sample);
    const PLAY_POSITION seen = {sample.offset.load(), sample.loop_count.load()};
    PLAY_POSITION at = start_position(seen, data, count);

    REFILL_OUT out(regions);
    const uint32_t from_data = copy_passes(out, data, at);
    const RUN_OUT ran_out =
        out.remaining() != 0 ? run_out(sample, out, data, at) : RUN_OUT{false, false};
    if (from_data != 0) {
        // A rate of 0, or samples narrower than a byte, give the data no
        // duration that can be known.
        const uint32_t bytes_per_second =
            static_cast<uint32_t>(data.bytes_per_sample) * played_rate_of(voice);
        stream_extend_estimate(voice, system_clock_ms(), from_data, lead, bytes_per_second);
    }

    buffer_unlock_region(held, &regions);
    write_back(sample.offset, seen.offset, at.offset);
    write_back(sample.loop_count, seen.loop_count, at.loop_count);
    if (ran_out.ended) {
        buffer_reset(held);
    }
    return {true, ran_out.reported};
}

// DirectSound has stopped taking the voice's data: end it as running out of
// data does. Answers whether its end had not been reported.
bool give_up(const HELD_VOICE& held) {
    SAMPLE3D& sample = held.voice.sample;
    const bool unreported = sample.status.load() == STATUS_PLAYING;
    sample.status.store(STATUS_DONE);
    buffer_reset(held);
    return unreported;
}

// Whether the cursor has left a half since last, the half to refill, and the
// bytes still to play before it is heard again (the rest of the half the
// cursor is in).
struct CROSSING {
    bool crossed;
    uint32_t half;
    uint32_t lead;
};

CROSSING crossing_of(uint32_t play_cursor, uint32_t last) {
    // A cursor standing exactly at the boundary is still in the first half.
    const bool left_second = play_cursor < last;
    const bool left_first = play_cursor > HALF_BUFFER_BYTES && last <= HALF_BUFFER_BYTES;
    if (!left_second && !left_first) {
        return {false, 0, 0};
    }
    // The half refilled is the one the cursor is not in. It is the one just
    // left, but for a cursor that went on past a half while a refill kept
    // failing (or the host stalled): the half that was due is playing then,
    // and writing into it would lose what the cursor has passed.
    const uint32_t half = play_cursor > HALF_BUFFER_BYTES ? 0u : 1u;
    const uint32_t heard_at = half == 1 ? HALF_BUFFER_BYTES : VOICE_BUFFER_BYTES;
    return {true, half, play_cursor < heard_at ? heard_at - play_cursor : 0};
}

// What one tick did to a voice.
struct TICK {
    bool refilled; // a refill DirectSound took was made
    bool failed;   // a call failed it
    bool ended;    // its end is to be reported
};

// Reads the play cursor and refills the half it has left, if any.
TICK refill_if_crossed(const HELD_VOICE& held, IDirectSoundBuffer* buffer) {
    const VOICE& voice = held.voice;
    SAMPLE3D& sample = voice.sample;
    TICK tick{false, false, false};
    DWORD play_cursor = 0;
    const bool read = ds_play_cursor(buffer, voice.slot, VOICE_BUFFER_BYTES, &play_cursor).done();
    const CURSOR_JUDGEMENT judged = stream_judge_cursor(voice, read, play_cursor);
    if (!read || judged.lost) {
        sample.last_play_cursor.store(NO_PLAY_CURSOR);
        tick.failed = true;
        return tick;
    }
    const uint32_t recorded = sample.last_play_cursor.load();
    const uint32_t last = recorded != NO_PLAY_CURSOR ? recorded : judged.against;
    if (last != NO_PLAY_CURSOR) {
        const CROSSING crossing = crossing_of(play_cursor, last);
        if (crossing.crossed && status_low_byte_playing(sample.status.load())) {
            const REFILL refill =
                refill_half(held, crossing.half, HALF_BUFFER_BYTES, crossing.lead);
            tick.refilled = refill.locked;
            tick.failed = !refill.locked;
            tick.ended = refill.ended;
        }
    }
    // A refill that did not lock stays due: the cursor it was judged against
    // is kept (the one before a gap of failed reads too), so the next tick
    // tries the same half again.
    if (!tick.failed) {
        sample.last_play_cursor.store(play_cursor);
    } else if (recorded != last) {
        sample.last_play_cursor.store(last);
    }
    return tick;
}

// One tick's work on a voice the service holds: the refill, and giving the
// voice up when DirectSound has stopped taking its data. Answers whether its
// end is to be reported.
bool serve_voice(const HELD_VOICE& held) {
    const VOICE& voice = held.voice;
    SAMPLE3D& sample = voice.sample;
    IDirectSoundBuffer* buffer = sample.buffer.load();
    if (!status_low_byte_playing(sample.status.load()) || buffer == nullptr) {
        sample.last_play_cursor.store(NO_PLAY_CURSOR);
        return false;
    }
    const TICK tick = refill_if_crossed(held, buffer);
    if (status_low_byte_playing(sample.status.load()) &&
        stream_tick_stuck(voice, tick.refilled, tick.failed)) {
        trace_given_up(voice.slot, stream_stuck_for(voice));
        return give_up(held);
    }
    return tick.ended;
}

// An end report the service has decided on: the callback and its client,
// read together while the voice was held.
struct END_REPORT {
    EOS_CALLBACK callback;
    uint32_t client;
};

// Whether the clock has reached the estimate is asked of a voice whose data
// is all written and that plays until it has, and then it stays reached; a
// report still due waits for the clock itself. Answers true when the end is
// to be reported now, with the status marked as reported. Run while the
// service holds the voice.
bool end_due_by_time(const HELD_VOICE& held, EOS_CALLBACK callback) {
    const VOICE& voice = held.voice;
    SAMPLE3D& sample = voice.sample;
    const uint32_t status = sample.status.load();
    if (!status_low_byte_playing(status) || !all_data_written(voice)) {
        return false;
    }
    const bool reported = callback == nullptr || status != STATUS_PLAYING;
    const bool reached = stream_reached(voice);
    if ((reached && reported) || !time_reached(system_clock_ms(), sample.finish_time.load())) {
        return false;
    }
    if (!reached) {
        stream_mark_reached(voice);
    }
    if (reported) {
        return false;
    }
    sample.status.store(STATUS_PLAYING_EOS_SENT);
    return true;
}

} // namespace

bool all_data_written(const VOICE& voice) {
    const SAMPLE3D& sample = voice.sample;
    // A refill that fills exactly leaves the offset at a pass's end; with
    // passes still to come (or an endless loop) the next refill goes on from
    // the loop start, so only the last pass can have written everything.
    if (sample.loop_count.load() != 1) {
        return false;
    }
    const int32_t bytes_per_sample = sample.bytes_per_sample.load();
    const uint32_t offset = whole_samples(sample.offset.load(), bytes_per_sample);
    return offset != 0 && offset == whole_samples(sample.length.load(), bytes_per_sample);
}

bool all_data_heard(const VOICE& voice) {
    return all_data_written(voice) &&
           (stream_reached(voice) ||
            time_reached(system_clock_ms(), voice.sample.finish_time.load()));
}

void stream_position_changed(const VOICE& voice) {
    if (!all_data_written(voice)) {
        stream_clear_reached(voice);
    }
}

uint32_t fill_half(const HELD_VOICE& held, uint32_t half, uint32_t count) {
    return refill_half(held, half, count, 0).ended ? 1 : 0;
}

void HOST_CALL stream_service(uint32_t) {
    // Only the slots whose bit is set can be anything but idle; an idle one
    // is passed over without the busy counter, which costs two locked
    // operations, and without its bit from then on.
    for (int slot = next_slot_to_visit(0);
         slot < MAX_SLOTS && slot < provider_state.max_samples.load();
         slot = next_slot_to_visit(slot + 1)) {
        const VOICE voice = voice_at(slot);
        SAMPLE3D& sample = voice.sample;
        if (slot_is_idle(sample)) {
            stop_visiting(voice);
            continue;
        }
        END_REPORT report{nullptr, 0};
        {
            const service_hold hold(voice);
            const HELD_VOICE* held = hold.held();
            if (held == nullptr) {
                continue;
            }
            // Decided and stored while the voice is held: an entry that
            // stops, starts or releases it waits for the hold, whether or
            // not the host runs its timers under its mutex.
            const bool ended = serve_voice(*held);
            const EOS_CALLBACK callback = sample.eos_callback.load();
            if (ended ? callback != nullptr : end_due_by_time(*held, callback)) {
                report = {callback, sample.eos_client.load()};
            }
        }

        // The report runs with the voice given back and no lock held, so the
        // host may call entries from its callback.
        if (report.callback != nullptr) {
            at_service_point(SERVICE_POINT::report_after_hold, slot);
            report.callback(report.client);
        }
    }
}
