// The host's speaker type, and the layout DirectSound is given for it.

#include <string>
#include <vector>

#include "entries/activation.h"
#include "entries/speaker.h"
#include "tests/support/provider_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Setup leaves the provider inactive, so a test that expects calls to reach DirectSound has to
// activate it first.
class SpeakerTest : public ProviderTest {
  protected:
    void SetUp() override {
        ProviderTest::SetUp();
        // The string picks the entry and decltype gives the pointer its signature, so both must
        // name the same function.
        set_type = sample_services<decltype(&Y3D_set_3D_speaker_type)>("Y3D_set_3D_speaker_type");
        type = sample_services<decltype(&Y3D_3D_speaker_type)>("Y3D_3D_speaker_type");
    }

    decltype(&Y3D_set_3D_speaker_type) set_type = nullptr;
    decltype(&Y3D_3D_speaker_type) type = nullptr;
};

// Both tests walk this table. The last row has 1 in its low byte but is expected as stereo, not
// headphone: the whole number counts.
const struct {
    int32_t type;
    DWORD config;
} speaker_cases[] = {
    {0, DSSPEAKER_STEREO},
    {1, DSSPEAKER_HEADPHONE},
    {2, DSSPEAKER_SURROUND},
    {3, DSSPEAKER_QUAD},
    // Every other number is stereo, and is kept as given.
    {4, DSSPEAKER_STEREO},
    {5, DSSPEAKER_STEREO},
    {7, DSSPEAKER_STEREO},
    {-1, DSSPEAKER_STEREO},
    {static_cast<int32_t>(0x80000001u), DSSPEAKER_STEREO},
};

TEST_F(SpeakerTest, ActiveProviderHandsTheLayoutToDirectSound) {
    ASSERT_EQ(audio<decltype(&Y3D_activate)>("Y3D_activate")(1), 0);
    EXPECT_EQ(type(), 0);
    for (const auto& c : speaker_cases) {
        fake::world().clear_log();
        set_type(c.type);
        // The whole log is compared, so each set makes exactly one call, even where 4, 5 and 7 ask
        // for stereo in a row.
        EXPECT_EQ(fake::world().texts(),
                  Texts{"ds.SetSpeakerConfig(" + std::to_string(c.config) + ")"})
            << c.type;
        EXPECT_EQ(type(), c.type);
    }
}

TEST_F(SpeakerTest, InactiveProviderOnlyKeepsTheNumber) {
    for (const auto& c : speaker_cases) {
        set_type(c.type);
        EXPECT_EQ(type(), c.type);
    }
    EXPECT_TRUE(fake::world().log.empty());

    // Activation sets type 0 in any case, and deactivation keeps the last one.
    auto activate = audio<decltype(&Y3D_activate)>("Y3D_activate");
    // The loop left 0x80000001 as the type, so reading 0 next proves that activation overwrote it.
    ASSERT_EQ(activate(1), 0);
    EXPECT_EQ(type(), 0);
    set_type(2);
    ASSERT_EQ(activate(0), 0);
    EXPECT_EQ(type(), 2);
    // Drops the calls logged while active, leaving only what the next set might add.
    fake::world().clear_log();
    set_type(1);
    EXPECT_TRUE(fake::world().log.empty());
}

} // namespace
