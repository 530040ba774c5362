/*
 * Copies the whole slot table, the stray record and the running count of DirectSound calls in the
 * constructor, and compares them with the present state in check. The object therefore has to be
 * built before the entry is called and checked after it. For a handle that is a slot, both do
 * nothing.
 */
#include <cstring>

#include "engine/provider.h"
#include "tests/fuzz/checks/not_a_voice.h"
#include "tests/fuzz/checks/report.h"
#include "tests/fuzz/model/iteration.h"

namespace fuzz {

NotAVoice::NotAVoice(const void* handle) : on_(slot_of(handle) < 0) {
    if (on_) {
        table_.resize(sizeof slot_table);
        std::memcpy(table_.data(), slot_table, sizeof slot_table);
        std::memcpy(&stray_, &it->stray, sizeof stray_);
        calls_ = it->all_calls;
    }
}

void NotAVoice::check(const char* entry, bool answered_as_free, bool voice_entry) const {
    if (!on_) {
        return;
    }
    if (!answered_as_free) {
        fail("%s on a handle that is no voice did not answer as for a free voice", entry);
    }
    // Any difference fails, even one call: all_calls is only compared with its value at
    // construction.
    if (voice_entry && it->all_calls != calls_) {
        fail("%s on a handle that is no voice made %ld DirectSound calls", entry,
             it->all_calls - calls_);
    }
    if (std::memcmp(table_.data(), slot_table, sizeof slot_table) != 0) {
        fail("%s on a handle that is no voice changed the slot table", entry);
    }
    if (std::memcmp(&stray_, &it->stray, sizeof stray_) != 0) {
        fail("%s wrote into a record outside the slot table", entry);
    }
}

} // namespace fuzz
