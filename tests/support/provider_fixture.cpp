#include "tests/support/provider_fixture.h"

#include <cstring>

#include "engine/provider.h"
#include "engine/slots.h"
#include "entries/dll_main.h"
#include "entries/listener.h"
#include "entries/sample_handles.h"

void ProviderTest::SetUp() {
    fake::reset_host();
    fake::reset_world();
    // The lock check is only meaningful when the host asks for the lock.
    fake::host().preferences[PREF_LOCK_DIRECTSOUND] = 1;
    reset_provider();
    DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

void ProviderTest::TearDown() {
    EXPECT_EQ(fake::world().lock_violations, 0) << "DirectSound called without ds_lock";
    EXPECT_EQ(fake::host().lock_depth, 0) << "ds_lock left unbalanced";
    EXPECT_EQ(fake::host().lock_errors, 0) << "ds_unlock without ds_lock";
    EXPECT_EQ(fake::host().mutex_errors, 0) << "host mutex released or taken twice";
    EXPECT_TRUE(fake::host().mutex_held) << "entry returned without the host mutex";
    EXPECT_EQ(fake::calls_after_release(), 0) << "call on a released DirectSound object";
}
