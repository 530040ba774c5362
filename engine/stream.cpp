#include "engine/stream.h"

#include <cstring>

#include "engine/buffer.h"
#include "engine/copy.h"
#include "engine/slots.h"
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

struct REFILL {
    bool locked;
    uint32_t ended; // 1: this refill ended a voice whose end had not been reported
};

// lead: bytes still to play before the half is heard, which matters when the
// data has run behind the clock (a stall of the host, a refill that failed):
// the half is heard once the cursor has played the rest of the other one.
REFILL refill_half(const VOICE& voice, uint32_t half, uint32_t count, uint32_t lead) {
    SAMPLE3D& sample = voice.sample;
    BUFFER_REGIONS regions{};
    if (buffer_lock_region(voice, half * count, count, &regions) == 0) {
        return {false, 0};
    }

    // The setters of offset and loop fields do not wait for this refill; work
    // on one reading of them so that every bound below holds for the copy.
    // Every position the copy starts or ends at is a whole sample, so a pass
    // never starts inside one.
    const int32_t bytes_per_sample = sample.bytes_per_sample.load();
    const uint8_t* const data = sample.data.load();
    const uint32_t length = whole_samples(sample.length.load(), bytes_per_sample);
    const uint32_t loop_start = whole_samples(sample.loop_start.load(), bytes_per_sample);
    const uint32_t loop_end_set = sample.loop_end.load();
    const uint32_t loop_end = loop_end_set == LOOP_END_OF_DATA
                                  ? LOOP_END_OF_DATA
                                  : whole_samples(loop_end_set, bytes_per_sample);
    const uint32_t offset_seen = sample.offset.load();
    const int32_t loop_count_seen = sample.loop_count.load();
    // A refill of whole samples leaves a whole-sample offset whole, so one
    // off a sample was set by the host and is taken back to its sample.
    // Samples that do not divide the refill (24-bit ones) leave the running
    // offset between two halves off a sample; it must stay where it is.
    const bool whole_refill =
        bytes_per_sample <= 1 || count % static_cast<uint32_t>(bytes_per_sample) == 0;
    uint32_t offset = whole_refill ? whole_samples(offset_seen, bytes_per_sample) : offset_seen;
    int32_t loop_count = loop_count_seen;

    REFILL_OUT out(regions);
    uint32_t remaining = out.remaining();
    uint32_t from_data = 0;
    bool ended = false;
    uint32_t result = 0;

    // Fields set without regard to each other must neither make the copy
    // leave the data nor keep this loop going without output: an offset at or
    // past the pass end means that pass has ended, and a repeated pass that
    // would yield nothing ends the looping: the last pass follows.
    // Every turn below therefore copies, leaves, or is followed by one that
    // does.
    while (remaining != 0) {
        const uint32_t end = pass_end(loop_count, loop_end, length);
        const uint32_t available = offset < end ? end - offset : 0;
        if (available != 0) {
            const uint32_t n = remaining < available ? remaining : available;
            out.copy(data + offset, n);
            offset += n;
            from_data += n;
            remaining -= n;
            continue;
        }
        if (loop_count != 1) {
            offset = loop_start;
            loop_count = count_pass(loop_count);
            if (offset >= pass_end(loop_count, loop_end, length)) {
                // Counting such empty passes down one by one would end on the
                // last pass from loop_start; go there at once, which also
                // ends the endless and the negative counts.
                loop_count = 1;
            }
            continue;
        }
        if (offset > length) {
            offset = length; // an offset set past the data: all of it has been written
        }
        const int32_t underruns = sample.underrun_count.load();
        sample.underrun_count.store(underruns + 1);
        if (underruns >= SILENT_REFILLS_BEFORE_END) {
            ended = true;
            if (sample.status.load() == STATUS_PLAYING) {
                result = 1;
            }
            sample.status.store(STATUS_DONE);
        }
        out.fill(silence_byte(bytes_per_sample), remaining);
        break;
    }
    if (from_data != 0) {
        // A rate of 0, or samples narrower than a byte, give the data no
        // duration that can be known.
        const uint32_t bytes_per_second =
            static_cast<uint32_t>(bytes_per_sample) * played_rate_of(voice);
        stream_extend_estimate(voice, timeGetTime(), from_data, lead, bytes_per_second);
    }

    buffer_unlock_region(voice, &regions);
    write_back(sample.offset, offset_seen, offset);
    write_back(sample.loop_count, loop_count_seen, loop_count);
    if (ended) {
        buffer_reset(voice);
    }
    return {true, result};
}

// DirectSound has stopped taking the voice's data: end it as running out of
// data does. Answers 1 when its end had not been reported.
uint32_t give_up(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    const uint32_t result = sample.status.load() == STATUS_PLAYING ? 1 : 0;
    sample.status.store(STATUS_DONE);
    buffer_reset(voice);
    return result;
}

// One tick's work on a voice the service holds: reads the play cursor,
// refills the half it has left, gives the voice up when DirectSound has
// stopped taking its data. Answers 1 when its end is to be reported.
uint32_t serve_voice(const VOICE& voice) {
    SAMPLE3D& sample = voice.sample;
    IDirectSoundBuffer* buffer = sample.buffer.load();
    if (!status_low_byte_playing(sample.status.load()) || buffer == nullptr) {
        sample.last_play_cursor.store(NO_PLAY_CURSOR);
        return 0;
    }
    DWORD play_cursor = 0;
    uint32_t ended = 0;
    bool refilled = false;
    bool failed = false;
    const bool read = ds_play_cursor(buffer, voice.slot, VOICE_BUFFER_BYTES, &play_cursor).done();
    const uint32_t before_gap = stream_cursor_before_gap(voice, read);
    if (!read) {
        sample.last_play_cursor.store(NO_PLAY_CURSOR);
        failed = true;
    } else {
        const uint32_t recorded = sample.last_play_cursor.load();
        const uint32_t last = recorded != NO_PLAY_CURSOR ? recorded : before_gap;
        if (last != NO_PLAY_CURSOR) {
            // A cursor standing exactly at the boundary is still in the first half.
            const bool left_second = play_cursor < last;
            const bool left_first = play_cursor > HALF_BUFFER_BYTES && last <= HALF_BUFFER_BYTES;
            if ((left_second || left_first) && status_low_byte_playing(sample.status.load())) {
                // The half left is heard again after the rest of the one
                // the cursor is in.
                const uint32_t heard_at = left_second ? HALF_BUFFER_BYTES : VOICE_BUFFER_BYTES;
                const uint32_t lead = play_cursor < heard_at ? heard_at - play_cursor : 0;
                const REFILL refill =
                    refill_half(voice, left_second ? 1 : 0, HALF_BUFFER_BYTES, lead);
                refilled = refill.locked;
                failed = !refill.locked;
                ended = refill.ended;
            }
        }
        // A refill that did not lock stays due: the last cursor is kept, so
        // the next tick tries the same half again.
        if (!failed) {
            sample.last_play_cursor.store(play_cursor);
        }
    }
    if (status_low_byte_playing(sample.status.load()) &&
        stream_tick_stuck(voice, refilled, failed)) {
        trace_given_up(voice.slot, stream_stuck_for(voice));
        ended = give_up(voice);
    }
    return ended;
}

// A free slot that a tick would leave exactly as it is: serving it only
// stores the cleared cursor and reports nothing, as nothing but a playing
// voice is fed or reported. Passed over on two relaxed reads, without the
// busy counter's two interlocked operations.
//
// The reads may be a moment old: an entry on another host thread may be
// allocating the slot, starting it or releasing it meanwhile. Seeing it free
// then is what a tick a moment earlier would have seen, and the host's timer
// gives no tick a fixed moment; a voice that becomes busy or playing after
// the reads is served by the next tick, as it would be had its start come
// just after this one. It misses no refill: a start fills the whole buffer
// and clears the last cursor, so a voice's first tick only reads its cursor.
// It loses or doubles no end report: both come from serving a voice that
// plays, which is never passed over, and what this tick may skip holds no
// end. The cursor test keeps the one store such a tick makes: a slot cleared
// by activation is served once more and then keeps the cleared cursor until
// it is allocated, which clears it again.
bool nothing_to_serve(const SAMPLE3D& sample) {
    return sample.status.load() == STATUS_FREE && sample.last_play_cursor.load() == NO_PLAY_CURSOR;
}

} // namespace

bool all_data_written(const VOICE& voice) {
    const SAMPLE3D& sample = voice.sample;
    const int32_t bytes_per_sample = sample.bytes_per_sample.load();
    const uint32_t offset = whole_samples(sample.offset.load(), bytes_per_sample);
    return offset != 0 && offset == whole_samples(sample.length.load(), bytes_per_sample);
}

bool all_data_heard(const VOICE& voice) {
    return all_data_written(voice) &&
           (stream_reached(voice) || time_reached(timeGetTime(), voice.sample.finish_time.load()));
}

void stream_position_changed(const VOICE& voice) {
    if (voice.sample.loop_count.load() != 1 || !all_data_written(voice)) {
        stream_clear_reached(voice);
    }
}

uint32_t fill_half(const VOICE& voice, uint32_t half, uint32_t count) {
    return refill_half(voice, half, count, 0).ended;
}

void HOST_CALL stream_service(uint32_t) {
    // The slots past the last one allocated since activation are all free
    // with their cursor cleared, as nothing_to_serve passes over; read once,
    // for the reason given there: a slot allocated after the reading is not
    // playing yet, and is visited from the next tick on.
    const int served = slots_to_serve();
    for (const VOICE& voice : active_slots()) {
        if (voice.slot >= served) {
            break;
        }
        SAMPLE3D& sample = voice.sample;
        if (nothing_to_serve(sample)) {
            continue;
        }
        uint32_t ended = 0;
        {
            const service_hold hold(voice);
            if (!hold.held()) {
                continue;
            }
            ended = serve_voice(voice);
        }

        // The report runs with the voice given back and no lock held, so the
        // host may call entries from its callback.
        const EOS_CALLBACK callback = sample.eos_callback.load();
        if (ended != 0) {
            if (callback != nullptr) {
                callback(sample.eos_client.load());
            }
            continue;
        }
        // Whether the clock has reached the estimate is asked of a voice
        // whose data is all written and that plays until it has, and then
        // it stays reached; a report still due waits for the clock itself.
        const uint32_t status = sample.status.load();
        if (!status_low_byte_playing(status) || !all_data_written(voice)) {
            continue;
        }
        const bool reported = callback == nullptr || status != STATUS_PLAYING;
        const bool reached = stream_reached(voice);
        if ((reached && reported) || !time_reached(timeGetTime(), sample.finish_time.load())) {
            continue;
        }
        if (!reached) {
            stream_mark_reached(voice);
        }
        if (!reported) {
            sample.status.store(STATUS_PLAYING_EOS_SENT);
            callback(sample.eos_client.load());
        }
    }
}
