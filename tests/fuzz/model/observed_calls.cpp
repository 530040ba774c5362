#include <cstddef>
#include <string>

#include "engine/records.h"
#include "tests/fuzz/model/iteration.h"
#include "tests/fuzz/model/memory.h"
#include "tests/fuzz/model/observed_calls.h"
#include "tests/fuzz/model/predictions.h"

namespace fuzz {

void note_call(const fake::Call& c) {
    guard_new_buffers();
    const bool lock = c.method == "Lock" && c.args.size() == 3;
    const bool unlock = c.method == "Unlock";
    const bool cursor = c.method == "GetCurrentPosition";
    if (!lock && !unlock && !cursor) {
        return;
    }
    // Voice buffers are named buf1, buf2, ... in the order they were made.
    const std::string& name = c.object;
    if (name.size() < 4 || name.compare(0, 3, "buf") != 0) {
        return;
    }
    size_t number = 0;
    for (size_t k = 3; k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') {
            return;
        }
        number = number * 10 + static_cast<size_t>(name[k] - '0');
    }
    auto& buffers = fake::world().buffers;
    if (number == 0 || number > buffers.size() || buffers[number - 1]->name != name) {
        return;
    }
    fake::FakeBuffer* b = buffers[number - 1];
    if (unlock) {
        guard_memory(*b);
        return;
    }
    const bool service = it->stream_depth > 0 && it->callback_depth == 0;
    bool refill_usable = false;
    if (lock) {
        const DWORD count = static_cast<DWORD>(c.args[1]);
        const LockRegions l = next_lock(*b, static_cast<DWORD>(c.args[0]), count);
        guard_memory(*b);
        refill_usable = usable(l, count);
        // A region handed out with DS_OK is the provider's, up to the bytes
        // it asked for in all; nothing of another success code is.
        if (l.result == DS_OK) {
            const DWORD first = l.first_length < count ? l.first_length : count;
            const DWORD rest = count - first;
            lend_memory(*b, l.first, first);
            lend_memory(*b, l.second, l.second_length < rest ? l.second_length : rest);
        }
        // A refill locks one half; the silence of a reset locks the whole buffer.
        if (count != HALF_BUFFER_BYTES) {
            return;
        }
    }
    if (!service) {
        return;
    }
    const bool read_fails = cursor && cursor_read_fails(*b);
    for (int i = 0; i < MAX_SLOTS; ++i) {
        if (slot_table[i].buffer.load() != b->com()) {
            continue;
        }
        if (cursor) {
            ++it->tick_reads[i];
            it->tick_read_failed[i] = it->tick_read_failed[i] || read_fails;
        } else {
            // A lost buffer is restored and locked again: the last answer counts.
            ++it->tick_locks[i];
            it->tick_lock_usable[i] = refill_usable;
        }
    }
}

} // namespace fuzz
