#pragma once

#include <cstdint>

#include "engine/held_voice.h"
#include "engine/provider.h"
#include "engine/records.h"
#include "engine/voice.h"

// The first max_samples slots in index order, max_samples read anew after
// every slot: what allocation, the services, activation and deactivation
// visit.
class active_slots {
  public:
    struct end_mark {};
    class iterator {
      public:
        explicit iterator(int index) : index_(index) {}
        VOICE operator*() const {
            return voice_at(index_);
        }
        iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator!=(end_mark) const {
            return index_ < provider_state.max_samples.load() && index_ < MAX_SLOTS;
        }

      private:
        int index_;
    };
    iterator begin() const {
        return iterator(0);
    }
    end_mark end() const {
        return {};
    }
};

// Deactivation calls this before it halts the voices, activation before it
// clears them; entries waiting for a voice meanwhile then give up.
void note_activation_change();

// Clears a record to a free voice, and its streaming state, as activation
// does while no timer runs.
void clear_voice(const VOICE& voice);

// Data is bound: a length and a data pointer.
bool voice_has_data(const VOICE& voice);

// Resets a record to its allocation defaults (buffers, 3D values and the end
// callback stay).
void init_sample(const VOICE& voice);

// An entry's hold on a voice, for one scope: while it is held the streaming
// service leaves the voice alone.
//
// Taken on a host thread that holds the host mutex. The constructor waits,
// with the mutex given up, for any other entry at this voice and then for
// the streaming service to leave it (the service runs under the mutex, as
// the host runs its timers, and needs it to finish); it returns holding the
// mutex again. held() is null when a deactivation or an activation ran meanwhile:
// the voice was freed or cleared and the caller must change nothing. The
// busy counter and the entry gate are changed only with the mutex held, as
// activation clears records under it. Released, with the mutex held, when
// the scope ends.
class [[nodiscard]] slot_hold {
  public:
    explicit slot_hold(const VOICE& voice);
    explicit slot_hold(const VOICE&& voice) = delete;
    ~slot_hold();
    // The voice as held, or null when the hold gave up.
    const HELD_VOICE* held() const {
        return held_ ? &voice_ : nullptr;
    }

    slot_hold(const slot_hold&) = delete;
    slot_hold& operator=(const slot_hold&) = delete;

  private:
    HELD_VOICE voice_;
    bool held_;
};

// The streaming service's hold on a voice for one tick: taken only when no
// entry holds or waits for the voice, without waiting. Inline, as the
// service takes one for every slot at every tick.
class [[nodiscard]] service_hold {
  public:
    explicit service_hold(const VOICE& voice)
        : voice_(voice), held_(voice.sample.busy.fetch_add(1) == 0) {
        if (!held_) {
            // An entry holds or waits for the voice: leave it for this tick.
            voice.sample.busy.fetch_sub(1);
        }
    }
    ~service_hold() {
        if (held_) {
            voice_.voice.sample.busy.fetch_sub(1);
        }
    }
    // The voice as held, or null when an entry has it.
    const HELD_VOICE* held() const {
        return held_ ? &voice_ : nullptr;
    }

    explicit service_hold(const VOICE&& voice) = delete;
    service_hold(const service_hold&) = delete;
    service_hold& operator=(const service_hold&) = delete;

  private:
    HELD_VOICE voice_;
    bool held_;
};

// Takes the voice, marks it done, resets its buffer and gives it back; false
// when the hold gave up.
bool halt_sample(const VOICE& voice);
