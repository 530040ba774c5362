/*
 * Builds the surroundings each provider test runs in and checks afterwards that they were left in
 * order. Setup resets the fakes, attaches the library and looks up its entries; teardown reads the
 * counters the fakes kept while the test ran. The remaining functions prepare a voice by writing
 * its fields directly, without the binding entry, and spell out the buffer calls that a halt
 * should log.
 */
#include "tests/support/provider_fixture.h"

#include <string>
#include <vector>

#include "engine/provider.h"
#include "engine/testing.h"
#include "entries/dll_main.h"
#include "host/ds_guard.h"
#include "host/wave_format.h"

void ProviderTest::SetUp() {
    fake::reset_host();
    fake::reset_world();
    reported.clear();
    // The lock check is only meaningful when the host asks for the lock.
    fake::host().preferences[PREF_LOCK_DIRECTSOUND] = 1;
    reset_provider();
    // Attaching puts the provider's rows in the fake broker, so it has to come before
    // registered_entries reads them.
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
    std::vector<std::string> missing;
    entries = registered_entries(missing);
    EXPECT_EQ(missing, std::vector<std::string>{}) << "entries the broker has no row for";
}

void ProviderTest::TearDown() {
    // These checks are non-fatal, so one broken rule does not hide the others.
    EXPECT_EQ(fake::world().lock_violations, 0) << "DirectSound called without ds_lock";
    EXPECT_EQ(fake::host().lock_depth, 0) << "ds_lock left unbalanced";
    EXPECT_EQ(fake::host().lock_errors, 0) << "ds_unlock without ds_lock";
    EXPECT_EQ(fake::host().mutex_errors, 0) << "host mutex released or taken twice";
    EXPECT_TRUE(fake::host().mutex_held) << "entry returned without the host mutex";
    EXPECT_EQ(fake::calls_after_release(), 0) << "call on a released DirectSound object";
    EXPECT_EQ(fake::host().trace_overruns, 0) << "a trace line written past its buffer";
}

fake::FakeBuffer3D* ProviderTest::give_3d_buffer(SAMPLE3D& voice, bool with_3d) {
    IDirectSound* ds = fake::world().ds->com();
    WAVEFORMATEX format = pcm_format(1, 16, 22050);
    DSBUFFERDESC desc{.dwSize = DSBUFFERDESC_BYTES,
                      .dwFlags = DSBCAPS_CTRL3D,
                      .dwBufferBytes = VOICE_BUFFER_BYTES,
                      .dwReserved = 0,
                      .lpwfxFormat = &format,
                      .guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION};
    IDirectSoundBuffer* buffer = nullptr;
    void* buffer_3d = nullptr;
    {
        // Both calls need the lock, because teardown fails on a DirectSound call made without it.
        // The guard releases it at the end of this block.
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

void ProviderTest::give_data(SAMPLE3D& voice) {
    // The voice is given a pointer to this array, hence static storage. 20,000 samples of two
    // bytes give a length of 40,000.
    static int16_t pcm[20000];
    for (int16_t& v : pcm) {
        v = 0x1234;
    }
    voice.data.store(reinterpret_cast<const uint8_t*>(pcm));
    voice.length.store(sizeof pcm);
    voice.bytes_per_sample.store(2);
}

std::vector<std::string> halt_calls(const std::string& buffer) {
    const std::string whole = std::to_string(VOICE_BUFFER_BYTES);
    return {buffer + ".Stop()", buffer + ".Lock(0," + whole + ",0)",
            buffer + ".Unlock(0," + whole + ",-1,0)", buffer + ".SetCurrentPosition(0)"};
}
