#pragma once

#include "engine/provider.h"
#include "engine/slots.h"
#include "host/ds_guard.h"
#include "tests/support/provider_fixture.h"

// The DirectSound objects the 3D entries talk to, handed over the way
// activation and data binding hand them over.
class SpaceTest : public ProviderTest {
  protected:
    // The primary buffer's listener, held as an active provider holds it.
    fake::FakeListener* hold_listener() {
        IDirectSoundBuffer* primary = fake::world().primary->com();
        void* listener = nullptr;
        {
            const ds_guard lock;
            primary->vtbl->QueryInterface(primary, &IID_IDirectSound3DListener, &listener);
        }
        provider_state.listener_3d.store(static_cast<IDirectSound3DListener*>(listener));
        fake::world().clear_log();
        return fake::world().listeners.back();
    }

    // 16-bit data that outlasts the test, longer than a voice buffer so that
    // a started voice is still playing after its first fill.
    static void give_data(SAMPLE3D& voice) {
        static int16_t pcm[20000];
        for (int16_t& v : pcm) {
            v = 0x1234;
        }
        voice.data.store(reinterpret_cast<const uint8_t*>(pcm));
        voice.length.store(sizeof pcm);
        voice.bytes_per_sample.store(2);
    }

    // A voice record as the 3D entries see it: allocated, with no data yet.
    // It is one of the slots, as every handle the host may pass is.
    SAMPLE3D& allocated_voice() {
        SAMPLE3D& voice = slot_table[next_slot_++ % MAX_SLOTS];
        voice = SAMPLE3D{};
        voice.kind.store(OBJECT_KIND_SAMPLE);
        voice.status.store(STATUS_DONE);
        return voice;
    }

  private:
    int next_slot_ = 0;
};
