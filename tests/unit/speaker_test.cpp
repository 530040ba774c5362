// The host's speaker type, and the layout DirectSound is given for it.

#include <string>
#include <vector>

#include "tests/support/provider_fixture.h"

namespace {

using Texts = std::vector<std::string>;

class SpeakerTest : public ProviderTest {};

const struct {
    int32_t type;
    DWORD config;
} speaker_cases[] = {
    {.type = 0, .config = DSSPEAKER_STEREO},
    {.type = 1, .config = DSSPEAKER_HEADPHONE},
    {.type = 2, .config = DSSPEAKER_SURROUND},
    {.type = 3, .config = DSSPEAKER_QUAD},
    // Every other number is stereo, and is kept as given.
    {.type = 4, .config = DSSPEAKER_STEREO},
    {.type = 5, .config = DSSPEAKER_STEREO},
    {.type = 7, .config = DSSPEAKER_STEREO},
    {.type = -1, .config = DSSPEAKER_STEREO},
    {.type = static_cast<int32_t>(0x80000001u), .config = DSSPEAKER_STEREO},
};

TEST_F(SpeakerTest, ActiveProviderHandsTheLayoutToDirectSound) {
    ASSERT_EQ(entries.activate(1), 0);
    EXPECT_EQ(entries.speaker_type(), 0);
    for (const auto& c : speaker_cases) {
        fake::world().clear_log();
        entries.set_speaker_type(c.type);
        EXPECT_EQ(fake::world().texts(),
                  Texts{"ds.SetSpeakerConfig(" + std::to_string(c.config) + ")"})
            << c.type;
        EXPECT_EQ(entries.speaker_type(), c.type);
    }
}

TEST_F(SpeakerTest, InactiveProviderOnlyKeepsTheNumber) {
    for (const auto& c : speaker_cases) {
        entries.set_speaker_type(c.type);
        EXPECT_EQ(entries.speaker_type(), c.type);
    }
    EXPECT_TRUE(fake::world().log.empty());

    // Activation sets type 0 in any case, and deactivation keeps the last one.
    ASSERT_EQ(entries.activate(1), 0);
    EXPECT_EQ(entries.speaker_type(), 0);
    entries.set_speaker_type(2);
    ASSERT_EQ(entries.activate(0), 0);
    EXPECT_EQ(entries.speaker_type(), 2);
    fake::world().clear_log();
    entries.set_speaker_type(1);
    EXPECT_TRUE(fake::world().log.empty());
}

} // namespace
