/*
 * Draws a sample description and its data from the fuzz input, binds them to a voice and checks
 * what the provider made of it. The voice's fields, its status and the count of created
 * DirectSound objects are taken before the call, since afterwards they can no longer tell a
 * refusal that touched nothing from a binding that failed halfway. The outcome then falls into one
 * of three cases: refused up front, bound, or failed by DirectSound. The harness's own Voice
 * record is brought into line only after the checks of its case have passed.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "engine/provider.h"
#include "engine/rate_limit.h"
#include "engine/records.h"
#include "entries/sample_data.h"
#include "tests/fuzz/checks/not_a_voice.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/driver/binding.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/memory.h"
#include "tests/fuzz/model/plays.h"
#include "tests/support/entry_table.h"

namespace fuzz {

namespace {

// Limits the data held by one iteration to 4194304 bytes; a binding that would exceed it gets
// length 0 instead, so the call is still made.
constexpr size_t MAX_DATA_BYTES = 4u << 20;

// The fields a binding sets; one it refuses before changing the voice leaves
// them all as they were.
struct Binding {
    const uint8_t* data;
    uint32_t length;
    uint32_t rate;
    int32_t bytes_per_sample;
    IDirectSoundBuffer* buffer;
    IDirectSound3DBuffer* buffer_3d;
    EOS_CALLBACK callback;
    bool operator==(const Binding&) const = default;
};

// Loads the fields one after another, so the copy is a true picture only while nothing else
// changes the voice.
Binding binding_of(const SAMPLE3D& s) {
    return {s.data.load(),   s.length.load(),    s.playback_rate.load(), s.bytes_per_sample.load(),
            s.buffer.load(), s.buffer_3d.load(), s.eos_callback.load()};
}

} // namespace

void bind_data(Input& in, SAMPLE3D* sample) {
    SAMPLE_INFO info{};
    static const int32_t formats[] = {SAMPLE_FORMAT_PCM, 0, 2, -1};
    static const int32_t channels[] = {1, 0, 2, -1};
    static const int32_t bits[] = {16,
                                   8,
                                   0,
                                   1,
                                   7,
                                   9,
                                   15,
                                   24,
                                   32,
                                   -8,
                                   -16,
                                   std::numeric_limits<int32_t>::min(),
                                   std::numeric_limits<int32_t>::max()};
    // The draws favour valid values so that many bindings succeed: below 224 gives PCM, 224 to 247
    // picks from the table (225 % 4 is 1, hence format 0), 248 to 251 passes a null description,
    // and the last four values take a raw 32-bit format.
    uint32_t c = in.u8();
    const bool no_info = c >= 248 && c < 252;
    info.format = c < 224   ? formats[0]
                  : c < 248 ? formats[c % 4]
                  : no_info ? formats[0]
                            : static_cast<int32_t>(in.u32());
    c = in.u8();
    info.channels = c < 224   ? channels[0]
                    : c < 252 ? channels[c % 4]
                              : static_cast<int32_t>(in.u32());
    c = in.u8();
    // Below 160 the parity chooses 16 or 8 bits; up to 247 the whole table is open, so 165 % 13 is
    // 9 and gives -8.
    info.bits = c < 160 ? bits[c % 2] : c < 248 ? bits[c % 13] : static_cast<int32_t>(in.u32());
    info.rate = rate_from(in);
    uint32_t length;
    c = in.u8();
    if (c < 64) {
        length = c; // tiny, odd and zero lengths
    } else if (c < 128) {
        // For c below 96 the unsigned difference wraps, and the addition wraps it back: 64 gives
        // 32 bytes less than a half, 127 gives 31 more.
        length = HALF_BUFFER_BYTES + (c - 96u); // around a half
    } else if (c < 192) {
        length = VOICE_BUFFER_BYTES + (c - 160u); // around the whole buffer
    } else {
        length = in.u32() % (1u << 17);
    }
    if (it->data_bytes + length > MAX_DATA_BYTES) {
        length = 0;
    }
    uint8_t* block = nullptr;
    if (in.u8() >= 8) { // else a length without data
        // Exactly the length: a read past its end is an ASan report.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
        for (uint32_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<uint8_t>(i * 7u);
        }
        block = bytes.get();
        // The iteration keeps the memory, so the pointer taken above stays valid for the provider
        // after this function returns.
        it->blocks.push_back(Block{std::move(bytes), length});
        it->data_bytes += length;
    }
    info.data = block;
    info.length = length;

    const int index = slot_of(sample);
    const bool was_voice = index >= 0 && sample->status.load() != STATUS_FREE;
    const Binding before = index >= 0 ? binding_of(*sample) : Binding{};
    const bool was_active = provider_state.activated != 0;
    // Creations are counted per thread, so that those of a call nested on the other thread are not
    // taken for the work of this binding.
    const int thread = it->other_thread_depth > 0 ? 1 : 0;
    const long creates_before = it->creates[thread];
    // Must be built before the call, as it holds the state that the check afterwards compares
    // with.
    NotAVoice not_a_voice(sample);
    const int32_t bound = e.set_data(sample, no_info ? nullptr : &info);
    not_a_voice.check("Y3D_set_3D_sample_data", bound == 0);
    const bool created = it->creates[thread] != creates_before;
    trace("bind answered", index, bound);

    // Done ahead of the returns below, so a refused block is marked whichever case the refusal
    // belongs to.
    if (bound == 0) {
        poison(block, length); // the host frees what was not taken
    }
    if (index < 0) {
        return;
    }
    if (!was_voice) {
        if (bound != 0) {
            fail("data bound to free voice %d", index);
        }
        return;
    }
    // The division drops the remainder, so 15 bits count as 1 byte and 7 bits as 0.
    const bool rate_refused = info.rate < LOWEST_RATE || info.rate > HIGHEST_RATE ||
                              too_fast_to_stream(info.rate, info.bits / 8);
    // These refusals must come before DirectSound is asked and before the voice is touched. A
    // refusal for another cause, such as the bit depth, that created nothing passes by both
    // branches further down and leaves the data in the model as it was.
    if (no_info || rate_refused || info.format != SAMPLE_FORMAT_PCM || info.channels != 1 ||
        !was_active) {
        // The last label also stands for a wrong channel count and for a provider that is not
        // active.
        const char* why = no_info ? "no sample info" : rate_refused ? "its rate" : "its format";
        if (bound != 0 || created) {
            fail("a binding to voice %d refused for %s answered %d, DirectSound asked: %d", index,
                 why, bound, created ? 1 : 0);
        }
        if (!(binding_of(*sample) == before)) {
            fail("a binding to voice %d refused for %s changed the voice", index, why);
        }
        return;
    }
    Voice& v = voice(index);
    const SAMPLE3D& s = *sample;
    if (bound != 0) {
        if (s.buffer.load() == nullptr || s.buffer_3d.load() == nullptr || s.data.load() != block ||
            s.length.load() != length || s.status.load() != STATUS_DONE) {
            fail("voice %d bound without a buffer and its 3D interface, or not as given", index);
        }
        // The old block is let go only if the voice now has another one; with equal pointers
        // let_go would act on what was just bound.
        if (v.block != block) {
            let_go(v);
        }
        v.block = block;
        v.block_length = length;
        v.length = length;
        v.bytes_per_sample = info.bits / 8;
        v.data_rate = info.rate;
        v.rate = info.rate;
        // A new binding starts over with one loop, whatever an earlier loop setter left in the
        // model.
        v.loops = 1;
    } else if (created) {
        // DirectSound failed the binding: nothing of it, or of the data
        // before, stays with the voice.
        if (s.status.load() != STATUS_DONE || s.data.load() != nullptr || s.length.load() != 0 ||
            s.buffer.load() != nullptr || s.buffer_3d.load() != nullptr) {
            fail("a binding DirectSound failed left voice %d status 0x%x, %s data, length %u, "
                 "%s buffer, %s 3D interface",
                 index, s.status.load(), s.data.load() ? "its" : "no", s.length.load(),
                 s.buffer.load() ? "a" : "no", s.buffer_3d.load() ? "a" : "no");
        }
        let_go(v);
    }
    // The flag can only fall here: a binding that cleared the provider's callback ends the
    // expectation of a report, but none can create one.
    v.callback = v.callback && s.eos_callback.load() != nullptr;
    settle(index);
}

} // namespace fuzz
