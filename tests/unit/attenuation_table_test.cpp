// The table of attenuations for volumes heard without obstruction or
// occlusion, against the function it stands in for.

#include <cstring>

#include "engine/testing.h"
#include "engine/volume.h"
#include "tests/support/voice_fixture.h"

namespace {

uint32_t bits_of(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using AttenuationTableTest = VoiceTest;

// Every entry has the function's own bits, and the volume entry sends each
// volume's rounded attenuation, from the table or not.
TEST_F(AttenuationTableTest, EveryVolumeMatchesTheFunction) {
    SAMPLE3D* sample = voice_with_data(1000);
    for (int32_t volume = 0; volume <= MAX_LINEAR_VOLUME; ++volume) {
        SCOPED_TRACE(volume);
        const float expected = volume_to_attenuation(0.0f, static_cast<float>(MAX_LINEAR_VOLUME),
                                                     static_cast<float>(volume));
        EXPECT_EQ(bits_of(table_attenuation(volume)), bits_of(expected));
        fake::world().clear_log();
        entries.set_volume(sample, volume);
        ASSERT_EQ(fake::world().log.size(), 1u);
        EXPECT_EQ(fake::world().log[0].method, "SetVolume");
        EXPECT_EQ(fake::world().log[0].args[0], round_half_even(expected));
    }
}

} // namespace
