#pragma once

#include <cstdint>

#include "engine/constant_text.h"
#include "engine/records.h"
#include "engine/timing.h"

// The fastest data a voice can stream: a tick refills at most one half, so
// no more than a half may play from one tick to the next, however late the
// tick. 218,453 bytes a second: 16-bit data up to 109,226 Hz, 8-bit data at
// every rate binding takes.
constexpr uint32_t MAX_STREAM_BYTES_PER_SECOND =
    HALF_BUFFER_BYTES * 1000u / (STREAM_TICK_MS + STREAM_TICK_JITTER_MS);

// Samples of bytes_per_sample (none known: 0 or less) at rate Hz come faster
// than that.
inline bool too_fast_to_stream(uint32_t rate, int32_t bytes_per_sample) {
    return bytes_per_sample > 0 &&
           uint64_t{rate} * static_cast<uint32_t>(bytes_per_sample) > MAX_STREAM_BYTES_PER_SECOND;
}

// What binding tells the host, and the trace says of a rate entry, for data
// too fast to stream.
constexpr CONSTANT_TEXT TOO_FAST_TEXT =
    CONSTANT_TEXT{}.add("Data rate above ").add(MAX_STREAM_BYTES_PER_SECOND).add(" bytes a second");
