#pragma once

// Voices on an active provider: the host's DirectSound object and primary
// buffer, a 3D listener, 64 free slots and both timers registered.

#include <atomic>
#include <cstring>
#include <deque>
#include <vector>

#include "engine/provider.h"
#include "engine/records.h"
#include "engine/slots.h"
#include "entries/sample_data.h"
#include "entries/sample_handles.h"
#include "host/ds_lock.h"
#include "tests/support/provider_fixture.h"

inline void look_active() {
    auto activate =
        fake::entry<int32_t(HOST_CALL*)(int32_t)>("VYR 3D audio services", "Y3D_activate");
    ASSERT_EQ(activate(1), 0);
    // Number the voice buffers from 1: the capability test buffer that
    // activation made is released and no longer of interest here.
    fake::world().buffers.clear();
    fake::world().buffers_made = 0;
}

inline int32_t busy_of(const SAMPLE3D* sample) {
    return sample->busy.load(std::memory_order_seq_cst);
}

class VoiceTest : public ProviderTest {
  protected:
    using Handle = SAMPLE3D*(HOST_CALL*)();
    using Control = void(HOST_CALL*)(SAMPLE3D*);

    void SetUp() override {
        ProviderTest::SetUp();
        look_active();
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

    // The playback entries as the host calls them.
    void start(SAMPLE3D* s) {
        audio<Control>("Y3D_start_3D_sample")(s);
    }
    void stop(SAMPLE3D* s) {
        audio<Control>("Y3D_stop_3D_sample")(s);
    }
    void resume(SAMPLE3D* s) {
        audio<Control>("Y3D_resume_3D_sample")(s);
    }
    void end(SAMPLE3D* s) {
        audio<Control>("Y3D_end_3D_sample")(s);
    }
    void release(SAMPLE3D* s) {
        audio<Control>("Y3D_release_3D_sample_handle")(s);
    }
    uint32_t status(SAMPLE3D* s) {
        return audio<uint32_t(HOST_CALL*)(SAMPLE3D*)>("Y3D_3D_sample_status")(s);
    }

    SAMPLE3D* allocate() {
        SAMPLE3D* sample = audio<Handle>("Y3D_allocate_3D_sample_handle")();
        EXPECT_NE(sample, nullptr);
        return sample;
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
        SAMPLE3D* sample = allocate();
        const std::vector<uint8_t>& bytes = keep(pattern(length));
        const SAMPLE_INFO info{SAMPLE_FORMAT_PCM, bytes.data(), length, rate, bits, 1};
        EXPECT_EQ(audio<int32_t(HOST_CALL*)(SAMPLE3D*, const SAMPLE_INFO*)>(
                      "Y3D_set_3D_sample_data")(sample, &info),
                  1);
        fake::world().clear_log();
        return sample;
    }

    // A buffer and its 3D interface attached by hand, for voices that need
    // one without data.
    static void give_buffer(SAMPLE3D* sample) {
        IDirectSound* ds = provider_state.direct_sound;
        WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
        DSBUFFERDESC desc{36, 0x380B8, VOICE_BUFFER_BYTES, 0, &format, DS3DALG_NO_VIRTUALIZATION};
        IDirectSoundBuffer* buffer = nullptr;
        void* buffer_3d = nullptr;
        {
            const ds_guard lock;
            ds->vtbl->CreateSoundBuffer(ds, &desc, &buffer, nullptr);
            buffer->vtbl->QueryInterface(buffer, &IID_IDirectSound3DBuffer, &buffer_3d);
        }
        sample->buffer.store(buffer);
        sample->buffer_3d.store(static_cast<IDirectSound3DBuffer*>(buffer_3d));
    }

    static fake::FakeBuffer* fake_buffer(const SAMPLE3D* sample) {
        return fake::buffer_of(sample->buffer.load());
    }

  private:
    std::deque<std::vector<uint8_t>> kept_;
};
