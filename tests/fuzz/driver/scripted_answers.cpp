#include <cstdint>

#include "engine/records.h"
#include "host/directsound.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fuzz/driver/faults.h"
#include "tests/fuzz/driver/scripted_answers.h"

namespace fuzz {

namespace {

// A length a broken driver might answer for a lock of count bytes.
DWORD lock_length(Input& in, DWORD count) {
    switch (in.pick(8)) {
    case 0:
        return count;
    case 1:
        return 0;
    case 2:
        return count / 2;
    case 3:
        return in.u16() % (count + 1);
    case 4:
        return count + 1 + in.u8();
    case 5:
        return 0xFFFFF000u - in.u8();
    case 6:
        return count - 1 - in.u8() % 16;
    default:
        return in.u32();
    }
}

// Where a region of length bytes lies: null, or anywhere the bytes the
// provider may write of it (never more than a whole buffer) fit in the
// buffer's memory. Where a pointer points is the driver's to make valid.
int64_t lock_place(Input& in, const fake::FakeBuffer& b, DWORD length) {
    const DWORD size = static_cast<DWORD>(b.memory.size());
    const DWORD room = size - (length < size ? length : size);
    const uint32_t c = in.u8();
    if (c < 16) {
        return fake::NO_ADDRESS;
    }
    if (c < 128) {
        const DWORD half = (c % 2) * HALF_BUFFER_BYTES; // where a refill asks
        return half <= room ? half : room;
    }
    const uint32_t at = c < 240 ? uint32_t{in.u16()} * 8u : in.u16();
    return at % (uint64_t{room} + 1);
}

} // namespace

void lock_answers(Input& in) {
    auto& buffers = fake::world().buffers;
    if (buffers.empty()) {
        return;
    }
    fake::FakeBuffer* b = buffers[in.u8() % buffers.size()];
    const uint32_t c = in.u8();
    const uint32_t answers = c < 248 ? 1 + c % 8 : 1;
    const uint32_t repeats = c < 248 ? 1 : 1 + in.u16() % 600;
    for (uint32_t k = 0; k < answers; ++k) {
        const DWORD count = in.pick(4) == 0 ? VOICE_BUFFER_BYTES : HALF_BUFFER_BYTES;
        const HRESULT result = in.pick(3) == 0 ? fault_result(in) : DS_OK;
        DWORD first = count;
        DWORD second = 0;
        switch (in.pick(8)) {
        case 0:
            break; // as asked
        case 1:
            first = in.u16() % (count + 1); // split
            second = count - first;
            break;
        case 2:
            first = count / 2; // the half in two regions
            second = count - first;
            break;
        case 3:
            first = lock_length(in, count); // adds up by wrapping, or not at all
            second = count - first;
            break;
        case 4:
            first = lock_length(in, count);
            break;
        case 5:
            first = count / 2;
            second = lock_length(in, count);
            break;
        default:
            first = lock_length(in, count);
            second = lock_length(in, count);
            break;
        }
        const fake::LockAnswer answer{result, lock_place(in, *b, first), first,
                                      lock_place(in, *b, second), second};
        for (uint32_t r = 0; r < repeats; ++r) {
            b->lock_answers.push_back(answer);
        }
    }
}

void cursor_answers(Input& in) {
    auto& buffers = fake::world().buffers;
    if (buffers.empty()) {
        return;
    }
    fake::FakeBuffer* b = buffers[in.u8() % buffers.size()];
    const uint32_t answers = 1 + in.pick(32);
    const DWORD step = int_from(in) % VOICE_BUFFER_BYTES;
    DWORD at = b->play_cursor % VOICE_BUFFER_BYTES;
    for (uint32_t k = 0; k < answers; ++k) {
        const HRESULT result = in.pick(6) == 0 ? fault_result(in) : DS_OK;
        DWORD cursor;
        switch (in.pick(8)) {
        case 0:
            cursor = in.u32();
            break;
        case 1:
            cursor = VOICE_BUFFER_BYTES + in.u8() * 1000u;
            break;
        case 2:
            cursor = HALF_BUFFER_BYTES + in.pick(2); // at the boundary and past it
            break;
        default:
            at = (at + step) % VOICE_BUFFER_BYTES;
            cursor = at;
            break;
        }
        b->cursor_answers.push_back({result, cursor});
    }
}

} // namespace fuzz
