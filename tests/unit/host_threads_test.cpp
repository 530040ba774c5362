// Entries from a second host thread while one waits for a voice: slot_acquire
// gives up the host mutex while it waits, so the other thread's entries run
// then. The fake host's Sleep hook plays that thread.

#include <memory>
#include <string>
#include <vector>

#include "provider/activation.h"
#include "tests/support/provider_fixture.h"
#include "voices/sample_data.h"
#include "voices/slots.h"

namespace {

class HostThreadsTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        activate = audio<decltype(&Y3D_activate)>("Y3D_activate");
        allocate = audio<decltype(&Y3D_allocate_3D_sample_handle)>("Y3D_allocate_3D_sample_handle");
        set_data = audio<decltype(&Y3D_set_3D_sample_data)>("Y3D_set_3D_sample_data");
        ASSERT_EQ(activate(1), 0);
    }

    // Runs an entry as the other host thread does: holding the host mutex
    // that the waiting entry gave up.
    template <typename F> void as_other_thread(F entry) {
        fake::host().mutex_held = true;
        entry();
        fake::host().mutex_held = false;
    }

    decltype(&Y3D_activate) activate = nullptr;
    decltype(&Y3D_allocate_3D_sample_handle) allocate = nullptr;
    decltype(&Y3D_set_3D_sample_data) set_data = nullptr;
};

TEST_F(HostThreadsTest, DataBoundDuringDeactivationIsNotLeftBehind) {
    std::vector<uint8_t> pcm(4000, 0x11);
    SAMPLE_INFO info{
        SAMPLE_FORMAT_PCM, pcm.data(), static_cast<uint32_t>(pcm.size()), 22050, 16, 1};
    // The streaming service is inside voice 10, so deactivation waits there,
    // with voices 0 to 9 already freed.
    SAMPLE3D* held = &slot_table[10];
    busy_increment(held);
    int32_t bound = -1;
    SAMPLE3D* late = nullptr;
    fake::host().on_sleep = [&] {
        if (late == nullptr) {
            as_other_thread([&] {
                late = allocate();
                bound = set_data(late, &info);
            });
        }
        busy_decrement(held);
        fake::host().on_sleep = nullptr;
    };

    ASSERT_EQ(activate(0), 0);

    ASSERT_NE(late, nullptr);
    EXPECT_EQ(bound, 0) << "data bound to a provider that is being deactivated";
    EXPECT_EQ(late->buffer, nullptr);
    EXPECT_EQ(late->buffer_3d, nullptr);
    EXPECT_EQ(fake::world().not_released_once(), std::vector<std::string>{});
    // The next activation clears the slot table: anything still held would
    // be lost for good.
    ASSERT_EQ(activate(1), 0);
    ASSERT_EQ(activate(0), 0);
    EXPECT_EQ(fake::world().not_released_once(), std::vector<std::string>{});
}

} // namespace
