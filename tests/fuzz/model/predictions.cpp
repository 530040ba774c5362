/*
 * Foretells the fake DirectSound's next answer by looking at the front of its scripted queues,
 * then at its sticky results. Nothing here takes an answer off a queue, so a prediction holds only
 * when it is asked for before the fake answers the call. next_lock and cursor_read_fails look
 * first at the buffer's own queue of full answers and fall back on predicted.
 */
#include <cstdint>

#include "engine/records.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/predictions.h"

namespace fuzz {

HRESULT predicted(const fake::FakeObject& o, const std::string& method) {
    const auto queued = o.script.find(method);
    if (queued != o.script.end() && !queued->second.empty()) {
        return queued->second.front();
    }
    const auto sticky = o.sticky.find(method);
    return sticky == o.sticky.end() ? DS_OK : sticky->second;
}

// A queued answer counts even when it is DS_OK, while a sticky one counts only when it differs
// from DS_OK.
bool pending_fault(const fake::FakeObject& o, const std::string& method) {
    const auto queued = o.script.find(method);
    if (queued != o.script.end() && !queued->second.empty()) {
        return true;
    }
    const auto sticky = o.sticky.find(method);
    return sticky != o.sticky.end() && sticky->second != DS_OK;
}

bool disturbed(const fake::FakeBuffer& b) {
    if (!b.lock_answers.empty() || !b.cursor_answers.empty()) {
        return true;
    }
    static const std::string methods[] = {"GetCurrentPosition", "Lock", "Unlock", "Restore"};
    for (const std::string& m : methods) {
        if (pending_fault(b, m)) {
            return true;
        }
    }
    return false;
}

bool frequency_faulted(const fake::FakeBuffer* b) {
    for (const fake::FakeBuffer* f : it->frequency_faulted) {
        if (f == b) {
            return true;
        }
    }
    return false;
}

LockRegions next_lock(fake::FakeBuffer& b, DWORD offset, DWORD bytes) {
    uint8_t* const base = b.memory.data();
    if (!b.lock_answers.empty()) {
        const fake::LockAnswer& a = b.lock_answers.front();
        const auto at = [base](int64_t place) {
            return place == fake::NO_ADDRESS ? nullptr : base + place;
        };
        return {a.result, at(a.first), a.first_length, at(a.second), a.second_length};
    }
    const HRESULT r = predicted(b, "Lock");
    const DWORD size = static_cast<DWORD>(b.memory.size());
    if (r < 0 || offset >= size || bytes > size) {
        return {r < 0 ? r : E_FAIL_RESULT, nullptr, 0, nullptr, 0};
    }
    // A range that passes the buffer's end wraps to its start: in a buffer of 100 bytes, 50 bytes
    // from offset 80 give 20 at base + 80 and 30 at base.
    const DWORD first = bytes <= size - offset ? bytes : size - offset;
    return {r, base + offset, first, bytes > first ? base : nullptr, bytes - first};
}

bool usable(const LockRegions& l, DWORD count) {
    // The first length is checked before the subtraction, which is unsigned and would wrap if it
    // exceeded count.
    return l.result == DS_OK && l.first != nullptr && l.first_length <= count &&
           l.second_length == count - l.first_length &&
           (l.second_length == 0 || l.second != nullptr);
}

bool cursor_read_fails(const fake::FakeBuffer& b) {
    if (!b.cursor_answers.empty()) {
        const fake::CursorAnswer& a = b.cursor_answers.front();
        return a.result < 0 || a.play_cursor >= VOICE_BUFFER_BYTES;
    }
    return predicted(b, "GetCurrentPosition") < 0 || b.play_cursor >= VOICE_BUFFER_BYTES;
}

} // namespace fuzz
