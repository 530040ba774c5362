#pragma once

// The provider as a host drives it, on the fake host and the fake
// DirectSound in its lean mode: what the native benchmarks measure.

#include <cstdint>
#include <vector>

#include "engine/records.h"
#include "host/directsound.h"
#include "tests/bench/calls_floor.h"
#include "tests/fakes/fake_directsound.h"

namespace bench {

constexpr int VOICES = 64;
constexpr uint32_t RATE = 22050;
// A play cursor in the first half, and one in the second half.
constexpr DWORD CURSOR_FIRST_HALF = 100;
constexpr DWORD CURSOR_SECOND_HALF = HALF_BUFFER_BYTES + 100;

// End reports since the last scene was made.
int end_reports();

// An active provider with `voices` voices, each bound to its own 16-bit
// sound of `data_bytes` bytes at `rate` that loops for ever, started, and
// seen once by the service with its cursor in the first half. Tears it all
// down again.
class Scene {
  public:
    Scene(int voices, uint32_t data_bytes, uint32_t rate = RATE);
    ~Scene();

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // What went wrong in the making, or null.
    const char* error() const {
        return error_;
    }

    void set_cursors(DWORD cursor);

    // The source of the refill made at crossing `crossing` (0 the first after
    // the start, which wrote the first 32768 bytes) and its destination half.
    uint32_t source_offset(uint64_t crossing) const {
        return static_cast<uint32_t>((VOICE_BUFFER_BYTES + crossing * HALF_BUFFER_BYTES) %
                                     data_bytes_);
    }
    static uint32_t half_of(uint64_t crossing) {
        return static_cast<uint32_t>(crossing & 1) * HALF_BUFFER_BYTES;
    }

    uint32_t data_bytes() const {
        return data_bytes_;
    }
    const uint8_t* sound(int v) const {
        return sounds_[static_cast<size_t>(v)];
    }
    uint8_t* memory(int v) const {
        return memories_[static_cast<size_t>(v)];
    }
    IDirectSoundBuffer* buffer(int v) const {
        return buffers_[static_cast<size_t>(v)]->com();
    }
    SAMPLE3D* sample(int v) const {
        return samples_[static_cast<size_t>(v)];
    }
    int voices() const {
        return static_cast<int>(samples_.size());
    }

    // The call floor's record of voice v, as the scene left the voice: its
    // next refill from the data's start, its last cursor in the first half.
    FLOOR_VOICE floor_voice(int v) const {
        return {buffer(v), sound(v), data_bytes_, source_offset(0), CURSOR_FIRST_HALF};
    }

    // After `crossings` refills every voice holds the bytes of the last one.
    bool holds_last_refill(uint64_t crossings) const;

  private:
    uint32_t data_bytes_;
    const char* error_ = nullptr;
    std::vector<SAMPLE3D*> samples_;
    std::vector<fake::FakeBuffer*> buffers_;
    std::vector<const uint8_t*> sounds_;
    std::vector<uint8_t*> memories_;
};

// What the fakes saw that no correct tick does, or null.
const char* fakes_fault();

} // namespace bench
