// Linear volume to DirectSound attenuation, scaled by obstruction and
// occlusion, and the entries that set and read them.

#include <climits>
#include <cmath>
#include <limits>

#include "engine/volume.h"
#include "tests/support/voice_fixture.h"

namespace {

class VolumeTest : public VoiceTest {
  protected:
    // The volumes the voice's buffer received, in order.
    static std::vector<double> volumes_sent() {
        std::vector<double> sent;
        for (const fake::Call& call : fake::world().log) {
            EXPECT_EQ(call.method, "SetVolume");
            EXPECT_TRUE(call.host_locked);
            if (call.method == "SetVolume") {
                sent.push_back(call.args[0]);
            }
        }
        return sent;
    }
};

TEST_F(VolumeTest, LinearVolumesReachTheBufferInHundredthsOfADecibel) {
    struct Case {
        int32_t volume;
        double attenuation;
    };
    const Case cases[] = {
        {.volume = MAX_LINEAR_VOLUME, .attenuation = 0},
        {.volume = 126, .attenuation = -7},
        {.volume = 100, .attenuation = -208},
        {.volume = 64, .attenuation = -595},
        {.volume = 1, .attenuation = -4208},
        {.volume = 0, .attenuation = -10000},
        {.volume = 200, .attenuation = 0},
        {.volume = -5, .attenuation = -10000},
        {.volume = INT_MAX, .attenuation = 0},
        {.volume = INT_MIN, .attenuation = -10000},
    };
    SAMPLE3D* sample = voice_with_data(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        fake::world().clear_log();
        entries.set_volume(sample, c.volume);
        EXPECT_EQ(volumes_sent(), std::vector<double>{c.attenuation});
    }
    entries.set_volume(sample, 200);
    EXPECT_EQ(entries.volume(sample), MAX_LINEAR_VOLUME) << "stored clamped";
    entries.set_volume(sample, -5);
    EXPECT_EQ(entries.volume(sample), 0);
}

TEST_F(VolumeTest, ObstructionAndOcclusionScaleTheVolume) {
    struct Case {
        int32_t volume;
        float obstruction;
        float occlusion;
        double attenuation;
    };
    const Case cases[] = {
        {.volume = MAX_LINEAR_VOLUME, .obstruction = 0.5f, .occlusion = 0.0f, .attenuation = -602},
        {.volume = MAX_LINEAR_VOLUME, .obstruction = 0.0f, .occlusion = 0.5f, .attenuation = -602},
        {.volume = MAX_LINEAR_VOLUME, .obstruction = 0.5f, .occlusion = 0.5f, .attenuation = -1204},
        {.volume = MAX_LINEAR_VOLUME,
         .obstruction = 0.0f,
         .occlusion = 1.0f,
         .attenuation = -10000},
        {.volume = 50, .obstruction = 0.0f, .occlusion = 1.0f, .attenuation = -10000},
        {.volume = 1, .obstruction = 0.0f, .occlusion = 0.999f, .attenuation = -10000},
        {.volume = MAX_LINEAR_VOLUME, .obstruction = 2.0f, .occlusion = 2.0f, .attenuation = 0},
        {.volume = MAX_LINEAR_VOLUME, .obstruction = -1.0f, .occlusion = 0.0f, .attenuation = 0},
        {.volume = 64, .obstruction = 1.5f, .occlusion = 0.0f, .attenuation = -10000},
        {.volume = 100, .obstruction = 0.25f, .occlusion = 0.0f, .attenuation = -457},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.obstruction) + " " +
                     std::to_string(c.occlusion));
        SAMPLE3D* sample = voice_with_data(1000);
        entries.set_volume(sample, c.volume);
        entries.set_obstruction(sample, c.obstruction);
        fake::world().clear_log();
        entries.set_occlusion(sample, c.occlusion);
        EXPECT_EQ(volumes_sent(), std::vector<double>{c.attenuation});
        EXPECT_EQ(entries.obstruction(sample), c.obstruction) << "stored unclamped";
        EXPECT_EQ(entries.occlusion(sample), c.occlusion);
        entries.release(sample);
    }
}

TEST_F(VolumeTest, WithoutBuffersTheValuesAreOnlyStored) {
    SAMPLE3D* sample = entries.allocate();
    ASSERT_NE(sample, nullptr);
    entries.set_volume(sample, 300);
    entries.set_obstruction(sample, 0.5f);
    entries.set_occlusion(sample, 0.25f);
    EXPECT_EQ(entries.volume(sample), MAX_LINEAR_VOLUME);
    EXPECT_EQ(entries.obstruction(sample), 0.5f);
    EXPECT_EQ(entries.occlusion(sample), 0.25f);
    EXPECT_TRUE(fake::world().log.empty());

    // A buffer without its 3D interface takes the volume but not the factors.
    give_3d_buffer(*sample);
    sample->buffer_3d.store(nullptr);
    fake::world().clear_log();
    entries.set_obstruction(sample, 0.75f);
    entries.set_occlusion(sample, 0.75f);
    EXPECT_TRUE(fake::world().log.empty());
    entries.set_volume(sample, MAX_LINEAR_VOLUME);
    EXPECT_EQ(volumes_sent(), std::vector<double>{-2408});
}

TEST_F(VolumeTest, AFreeVoiceTakesNothingAndAnswersZero) {
    SAMPLE3D* sample = voice_with_data(1000);
    sample->volume.store(90);
    sample->obstruction.store(0.5f);
    sample->occlusion.store(0.5f);
    sample->status.store(STATUS_FREE);
    entries.set_volume(sample, 10);
    entries.set_obstruction(sample, 0.1f);
    entries.set_occlusion(sample, 0.1f);
    EXPECT_EQ(sample->volume.load(), 90);
    EXPECT_EQ(sample->obstruction.load(), 0.5f);
    EXPECT_EQ(sample->occlusion.load(), 0.5f);
    EXPECT_EQ(entries.volume(sample), 0);
    EXPECT_EQ(entries.obstruction(sample), 0.0f);
    EXPECT_EQ(entries.occlusion(sample), 0.0f);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST(VolumeToAttenuation, WorksInDoubleAndRoundsOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Silent at or below min + 0.0001, full at or above max - 0.0001.
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, 0.0001f), -10000.0f);
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, -3), -10000.0f);
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, -inf), -10000.0f);
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, 126.9999f), 0.0f);
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, inf), 0.0f);
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, nan), 0.0f);
    // Below 127/100000 the curve is held at -10000.
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, 0.0012f), -10000.0f);
    EXPECT_GT(volume_to_attenuation(0, MAX_LINEAR_VOLUME, 0.0013f), -10000.0f);
    // The numerator is min + max.
    EXPECT_EQ(volume_to_attenuation(10, 117, 50),
              static_cast<float>(-2000.0 * std::log10(127.0 / 50.0)));
    EXPECT_EQ(volume_to_attenuation(0, MAX_LINEAR_VOLUME, 63.5f),
              static_cast<float>(-2000.0 * std::log10(2.0)));
}

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour) {
    struct Case {
        float value;
        int32_t rounded;
    };
    const Case cases[] = {
        {.value = 0.5f, .rounded = 0},           {.value = 1.5f, .rounded = 2},
        {.value = 2.5f, .rounded = 2},           {.value = -0.5f, .rounded = 0},
        {.value = -1.5f, .rounded = -2},         {.value = -2.5f, .rounded = -2},
        {.value = 90.5f, .rounded = 90},         {.value = 181.5f, .rounded = 182},
        {.value = -6.867f, .rounded = -7},       {.value = -601.5f, .rounded = -602},
        {.value = -10000.0f, .rounded = -10000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(round_half_even(c.value), c.rounded) << c.value;
    }
    EXPECT_EQ(round_half_even(std::numeric_limits<float>::quiet_NaN()), INT_MIN);
    EXPECT_EQ(round_half_even(3e9f), INT_MIN);
}

} // namespace
