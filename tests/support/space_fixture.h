#pragma once

#include "engine/motion.h"
#include "engine/provider.h"
#include "engine/slots.h"
#include "entries/auto_update.h"
#include "entries/cone.h"
#include "entries/distances.h"
#include "entries/listener.h"
#include "entries/sample_handles.h"
#include "entries/vectors.h"
#include "host/ds_lock.h"
#include "tests/support/provider_fixture.h"

// The 3D entries as the host reaches them, through the registered rows, and
// the DirectSound objects they talk to, handed over the way activation and
// data binding hand them over.
class SpaceTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        open_listener = audio<decltype(&Y3D_3D_open_listener)>("Y3D_3D_open_listener");
        close_listener = audio<decltype(&Y3D_3D_close_listener)>("Y3D_3D_close_listener");
        open_object = audio<decltype(&Y3D_3D_open_object)>("Y3D_3D_open_object");
        close_object = audio<decltype(&Y3D_3D_close_listener)>("Y3D_3D_close_object");
        set_position = audio<decltype(&Y3D_set_3D_position)>("Y3D_set_3D_position");
        set_velocity = audio<decltype(&Y3D_set_3D_velocity)>("Y3D_set_3D_velocity");
        set_velocity_vector =
            audio<decltype(&Y3D_set_3D_velocity_vector)>("Y3D_set_3D_velocity_vector");
        set_orientation = audio<decltype(&Y3D_set_3D_orientation)>("Y3D_set_3D_orientation");
        position = audio<decltype(&Y3D_3D_position)>("Y3D_3D_position");
        velocity = audio<decltype(&Y3D_3D_velocity)>("Y3D_3D_velocity");
        orientation = audio<decltype(&Y3D_3D_orientation)>("Y3D_3D_orientation");
        set_distances =
            audio<decltype(&Y3D_set_3D_sample_distances)>("Y3D_set_3D_sample_distances");
        distances = audio<decltype(&Y3D_3D_sample_distances)>("Y3D_3D_sample_distances");
        set_cone = sample_services<decltype(&Y3D_set_3D_sample_cone)>("Y3D_set_3D_sample_cone");
        cone = sample_services<decltype(&Y3D_3D_sample_cone)>("Y3D_3D_sample_cone");
        update_position = audio<decltype(&Y3D_3D_update_position)>("Y3D_3D_update_position");
        auto_update_position =
            audio<decltype(&Y3D_3D_auto_update_position)>("Y3D_3D_auto_update_position");
    }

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

    // A voice buffer and, unless told otherwise, its 3D interface, attached
    // to a voice as binding data attaches them.
    fake::FakeBuffer3D* give_3d_buffer(SAMPLE3D& voice, bool with_3d = true) {
        IDirectSound* ds = fake::world().ds->com();
        WAVEFORMATEX format = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
        DSBUFFERDESC desc = {36, DSBCAPS_CTRL3D, VOICE_BUFFER_BYTES,
                             0,  &format,        DS3DALG_NO_VIRTUALIZATION};
        IDirectSoundBuffer* buffer = nullptr;
        void* buffer_3d = nullptr;
        {
            const ds_guard lock;
            ds->vtbl->CreateSoundBuffer(ds, &desc, &buffer, nullptr);
            if (with_3d) {
                buffer->vtbl->QueryInterface(buffer, &IID_IDirectSound3DBuffer, &buffer_3d);
            }
        }
        voice.buffer.store(buffer);
        voice.buffer_3d.store(static_cast<IDirectSound3DBuffer*>(buffer_3d));
        fake::world().clear_log();
        return fake::buffer_3d_of(voice.buffer_3d.load());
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

  public:
    decltype(&Y3D_3D_open_listener) open_listener = nullptr;
    decltype(&Y3D_3D_close_listener) close_listener = nullptr;
    decltype(&Y3D_3D_open_object) open_object = nullptr;
    decltype(&Y3D_3D_close_listener) close_object = nullptr;
    decltype(&Y3D_set_3D_position) set_position = nullptr;
    decltype(&Y3D_set_3D_velocity) set_velocity = nullptr;
    decltype(&Y3D_set_3D_velocity_vector) set_velocity_vector = nullptr;
    decltype(&Y3D_set_3D_orientation) set_orientation = nullptr;
    decltype(&Y3D_3D_position) position = nullptr;
    decltype(&Y3D_3D_velocity) velocity = nullptr;
    decltype(&Y3D_3D_orientation) orientation = nullptr;
    decltype(&Y3D_set_3D_sample_distances) set_distances = nullptr;
    decltype(&Y3D_3D_sample_distances) distances = nullptr;
    decltype(&Y3D_set_3D_sample_cone) set_cone = nullptr;
    decltype(&Y3D_3D_sample_cone) cone = nullptr;
    decltype(&Y3D_3D_update_position) update_position = nullptr;
    decltype(&Y3D_3D_auto_update_position) auto_update_position = nullptr;
};
