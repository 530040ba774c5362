// The fake DirectSound's own host-lock check, which every provider test's
// teardown trusts: a fake that stopped counting would let a provider that
// calls DirectSound outside the host lock pass every test.

#include <gtest/gtest.h>

#include <utility>

#include "host/host_library.h"
#include "host/wave_format.h"
#include "tests/fakes/fake_directsound.h"
#include "tests/fakes/fake_host.h"

namespace {

// One call of each kind of method: creating, asking for an interface,
// storing a value, acting on the result, taking a queued answer, and one the
// provider is not expected to make.
constexpr int CALLS_MADE = 13;
void call_each_kind() {
    IDirectSound* ds = fake::world().ds->com();
    WAVEFORMATEX format = pcm_format(1, 16, 22050);
    DSBUFFERDESC desc{.dwSize = DSBUFFERDESC_BYTES,
                      .dwFlags = DSBCAPS_CTRL3D,
                      .dwBufferBytes = 4096,
                      .dwReserved = 0,
                      .lpwfxFormat = &format,
                      .guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->vtbl->CreateSoundBuffer(ds, &desc, &b, nullptr), DS_OK);
    void* out = nullptr;
    ASSERT_EQ(b->vtbl->QueryInterface(b, &IID_IDirectSound3DBuffer, &out), DS_OK);
    auto* b3 = static_cast<IDirectSound3DBuffer*>(out);
    b3->vtbl->SetPosition(b3, 1, 2, 3, DS3D_IMMEDIATE);
    b->vtbl->SetVolume(b, -100);
    b->vtbl->Play(b, 0, 0, DSBPLAY_LOOPING);
    fake::buffer_of(b)->cursor_answers.push_back({DS_OK, 128}); // not read in lean mode
    DWORD play = 0;
    DWORD write = 0;
    b->vtbl->GetCurrentPosition(b, &play, &write);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD l1 = 0;
    DWORD l2 = 0;
    b->vtbl->Lock(b, 0, 1024, &p1, &l1, &p2, &l2, 0);
    b->vtbl->Unlock(b, p1, l1, p2, l2);
    LONG volume = 0;
    b->vtbl->GetVolume(b, &volume);
    b->vtbl->Stop(b);
    ds->vtbl->SetSpeakerConfig(ds, 0);
    IDirectSoundBuffer* primary = fake::world().primary->com();
    ASSERT_EQ(primary->vtbl->QueryInterface(primary, &IID_IDirectSound3DListener, &out), DS_OK);
    auto* listener = static_cast<IDirectSound3DListener*>(out);
    listener->vtbl->CommitDeferredSettings(listener);
}

TEST(FakeLockCheckTest, ACallOutsideTheLockPreference18AsksForIsCountedInEveryMode) {
    struct Case {
        const char* what;
        int32_t preference;
        int lock_depth;
        int violations;
    } cases[] = {
        {"asked for, not held", 1, 0, CALLS_MADE},
        {"asked for, held", 1, 1, 0},
        {"not asked for", 0, 0, 0},
    };
    const std::pair<fake::Mode, const char*> modes[] = {
        {fake::Mode::record, "record"},
        {fake::Mode::lean, "lean"},
        {fake::Mode::threads, "threads"},
    };
    for (const auto& [mode, mode_name] : modes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << mode_name);
            fake::reset_host();
            fake::reset_world(mode);
            fake::host().preferences[PREF_LOCK_DIRECTSOUND] = c.preference;
            fake::host().lock_depth = c.lock_depth;
            call_each_kind();
            EXPECT_EQ(fake::world().lock_violations, c.violations);
        }
    }
    fake::reset_host();
    fake::reset_world();
}

} // namespace
