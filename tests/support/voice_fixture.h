#pragma once

// Voices on an active provider: the host's DirectSound object and primary
// buffer, a 3D listener, 64 free slots and both timers registered.

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "engine/provider.h"
#include "engine/records.h"
#include "engine/slots.h"
#include "engine/stream.h"
#include "entries/sample_data.h"
#include "tests/support/provider_fixture.h"

// The engine's view of a slot the test holds the handle of; a handle that
// is no slot is the test's own fault.
inline VOICE voice_for(const SAMPLE3D* sample) {
    const std::optional<VOICE> voice = voice_of(sample);
    if (!voice) {
        std::abort();
    }
    return *voice;
}

// The slot held as the streaming service holds it, for the one call of an
// operation that needs the voice held: buffer_reset(holding(sample)). A slot
// that someone else holds is the test's own fault.
class holding {
  public:
    explicit holding(const SAMPLE3D* sample) : voice_(voice_for(sample)), hold_(voice_) {
        if (hold_.held() == nullptr) {
            std::abort();
        }
    }
    operator const HELD_VOICE&() const {
        return *hold_.held();
    }

  private:
    VOICE voice_;
    service_hold hold_;
};

inline int32_t busy_of(const SAMPLE3D* sample) {
    return sample->busy.load(std::memory_order_seq_cst);
}

class VoiceTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_EQ(entries.activate(1), SORVANE_OK);
        // Number the voice buffers from 1: the capability test buffer that
        // activation made is released and no longer of interest here.
        fake::world().buffers.clear();
        fake::world().buffers_made = 0;
        fake::world().clear_log();
        fake::host().lock_calls = 0;
    }

    void TearDown() override {
        for (const SAMPLE3D& slot : slot_table) {
            EXPECT_EQ(busy_of(&slot), 0)
                << "busy counter left taken on slot " << (&slot - slot_table);
        }
        ProviderTest::TearDown();
    }

    // One wake of the streaming service, as the host's stream timer makes it.
    static void tick() {
        stream_service(0);
    }

    // The same with the DirectSound log cleared first, so that the log holds
    // that wake's calls alone.
    static void tick_alone() {
        fake::world().clear_log();
        tick();
    }

    // Data that stays put for the whole test, as the host's must.
    const std::vector<uint8_t>& keep(std::vector<uint8_t> bytes) {
        kept_.push_back(std::move(bytes));
        return kept_.back();
    }

    // Bytes 0, 1, 2, ... wrapping at 251, so that any run of them shows where
    // in the data it came from.
    static std::vector<uint8_t> pattern(uint32_t length) {
        std::vector<uint8_t> bytes(length);
        for (uint32_t i = 0; i < length; ++i) {
            bytes[i] = static_cast<uint8_t>(i % 251);
        }
        return bytes;
    }

    // An allocated voice with data bound through the binding entry, in
    // STATUS_DONE with its buffer and 3D interface. The DirectSound log is
    // cleared.
    SAMPLE3D* voice_with_data(uint32_t length, int32_t bits = 16, uint32_t rate = 22050) {
        SAMPLE3D* sample = entries.allocate();
        EXPECT_NE(sample, nullptr);
        const std::vector<uint8_t>& bytes = keep(pattern(length));
        const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, bytes.data(), length, rate, bits, 1};
        EXPECT_EQ(entries.set_data(sample, &info), 1);
        fake::world().clear_log();
        return sample;
    }

    // A started voice of 441,000 bytes whose cursor was recorded at 100, and
    // stands now at 17,000: the next tick refills the first half.
    SAMPLE3D* voice_due_at_first_half() {
        SAMPLE3D* sample = voice_with_data(441000);
        entries.start(sample);
        fake::FakeBuffer* buffer = fake_buffer(sample);
        buffer->play_cursor = 100;
        fake::host().now_ms += 50;
        tick();
        buffer->play_cursor = 17000;
        fake::host().now_ms += 50;
        fake::world().clear_log();
        return sample;
    }

    // A voice as allocation and binding leave it for playing: done, at the
    // start of its data, played once over the whole of it, at the volume
    // given, with no end callback, auto-update, underrun or cursor read yet.
    static void expect_fresh_playback(const SAMPLE3D* sample, int32_t volume) {
        EXPECT_EQ(sample->kind.load(), OBJECT_KIND_SAMPLE);
        EXPECT_EQ(sample->status.load(), STATUS_DONE);
        EXPECT_EQ(sample->offset.load(), 0u);
        EXPECT_EQ(sample->loop_count.load(), 1);
        EXPECT_EQ(sample->loop_start.load(), 0u);
        EXPECT_EQ(sample->loop_end.load(), LOOP_END_OF_DATA);
        EXPECT_EQ(sample->volume.load(), volume) << "stored as read, clamped only when applied";
        EXPECT_EQ(sample->underrun_count.load(), 0);
        EXPECT_EQ(sample->auto_update.load(), 0);
        EXPECT_EQ(sample->last_play_cursor.load(), NO_PLAY_CURSOR);
        EXPECT_EQ(sample->eos_callback.load(), nullptr);
    }

    static fake::FakeBuffer* fake_buffer(const SAMPLE3D* sample) {
        return fake::buffer_of(sample->buffer.load());
    }

  private:
    std::deque<std::vector<uint8_t>> kept_;
};
