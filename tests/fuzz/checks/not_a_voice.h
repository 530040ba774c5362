#pragma once

#include <cstdint>
#include <vector>

#include "engine/records.h"

namespace fuzz {

// An entry given a handle that is not exactly a slot's address must leave
// every slot and the stray record as they were; a voice entry must also
// leave DirectSound alone and answer as for a free voice.
class NotAVoice {
  public:
    explicit NotAVoice(const void* handle);

    void check(const char* entry, bool answered_as_free = true, bool voice_entry = true) const;

  private:
    bool on_;
    std::vector<uint8_t> table_;
    SAMPLE3D stray_{};
    long calls_ = 0;
};

} // namespace fuzz
