// The table of attenuations for volumes heard without obstruction or
// occlusion, against the function it stands in for.

#include "engine/testing.h"
#include "engine/volume.h"
#include "tests/support/voice_fixture.h"

namespace {

using AttenuationTableTest = VoiceTest;

// Every entry is the function's own attenuation rounded, and the volume entry
// sends each volume's rounded attenuation, from the table or not.
TEST_F(AttenuationTableTest, EveryVolumeMatchesTheFunction) {
    SAMPLE3D* sample = voice_with_data(1000);
    for (int32_t volume = 0; volume <= MAX_LINEAR_VOLUME; ++volume) {
        SCOPED_TRACE(volume);
        const float expected = volume_to_attenuation(0.0f, static_cast<float>(MAX_LINEAR_VOLUME),
                                                     static_cast<float>(volume));
        EXPECT_EQ(table_attenuation(volume), round_half_even(expected));
        fake::world().clear_log();
        entries.set_volume(sample, volume);
        ASSERT_EQ(fake::world().log.size(), 1u);
        EXPECT_EQ(fake::world().log[0].method, "SetVolume");
        EXPECT_EQ(fake::world().log[0].args[0], round_half_even(expected));
    }
}

} // namespace
