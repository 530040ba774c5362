// Linear volume to DirectSound attenuation, scaled by obstruction and
// occlusion, and the entries that set and read them.

#include <climits>
#include <cmath>
#include <limits>

#include "engine/volume.h"
#include "entries/volume.h"
#include "tests/support/voice_fixture.h"

namespace {

using SetFactor = void(HOST_CALL*)(SAMPLE3D*, float);
using GetFactor = float(HOST_CALL*)(SAMPLE3D*);

// Wraps the entries under test in plain calls. Each wrapper looks its entry up by name when
// called; the volume pair comes from the audio service and the obstruction and occlusion pairs
// from the sample services.
class VolumeTest : public VoiceTest {
  protected:
    void set_volume(SAMPLE3D* s, int32_t v) {
        audio<void(HOST_CALL*)(SAMPLE3D*, int32_t)>("Y3D_set_3D_sample_volume")(s, v);
    }
    int32_t volume(SAMPLE3D* s) {
        return audio<int32_t(HOST_CALL*)(SAMPLE3D*)>("Y3D_3D_sample_volume")(s);
    }
    void set_obstruction(SAMPLE3D* s, float f) {
        sample_services<SetFactor>("Y3D_set_3D_sample_obstruction")(s, f);
    }
    void set_occlusion(SAMPLE3D* s, float f) {
        sample_services<SetFactor>("Y3D_set_3D_sample_occlusion")(s, f);
    }
    float obstruction(SAMPLE3D* s) {
        return sample_services<GetFactor>("Y3D_3D_sample_obstruction")(s);
    }
    float occlusion(SAMPLE3D* s) {
        return sample_services<GetFactor>("Y3D_3D_sample_occlusion")(s);
    }
    // The volumes the voice's buffer received, in order.
    static std::vector<double> volumes_sent() {
        std::vector<double> sent;
        for (const fake::Call& call : fake::world().log) {
            // Turns the log into a check as well as a source: any call other than SetVolume fails
            // the test, and so does one made without the host's lock. Only SetVolume calls have
            // their argument read, as other methods may not have one.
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
    // Between the ends each value is -2000 * log10(127 / volume), rounded: 64 gives about -595.26
    // and so -595. Zero and negative volumes give -10000, DirectSound's minimum, and those above
    // 127 give 0, its maximum.
    const Case cases[] = {{127, 0},    {126, -7}, {100, -208},  {64, -595},   {1, -4208},
                          {0, -10000}, {200, 0},  {-5, -10000}, {INT_MAX, 0}, {INT_MIN, -10000}};
    SAMPLE3D* sample = voice_with_data(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        fake::world().clear_log();
        set_volume(sample, c.volume);
        // Comparing with a list of one also requires that a single set sends exactly one
        // SetVolume.
        EXPECT_EQ(volumes_sent(), std::vector<double>{c.attenuation});
    }
    set_volume(sample, 200);
    EXPECT_EQ(volume(sample), 127) << "stored clamped";
    set_volume(sample, -5);
    EXPECT_EQ(volume(sample), 0);
}

TEST_F(VolumeTest, ObstructionAndOcclusionScaleTheVolume) {
    struct Case {
        int32_t volume;
        float obstruction;
        float occlusion;
        double attenuation;
    };
    // The expected values follow from volume * (1 - obstruction) * (1 - occlusion). Two halves
    // leave 31.75 of 127, which is -1204. Factors of 2 and 2 multiply to (-1) * (-1) = 1, hence
    // full volume, while 64 with 1.5 goes to -32 and is silent.
    const Case cases[] = {
        {127, 0.5f, 0.0f, -602},   {127, 0.0f, 0.5f, -602},  {127, 0.5f, 0.5f, -1204},
        {127, 0.0f, 1.0f, -10000}, {50, 0.0f, 1.0f, -10000}, {1, 0.0f, 0.999f, -10000},
        {127, 2.0f, 2.0f, 0},      {127, -1.0f, 0.0f, 0},    {64, 1.5f, 0.0f, -10000},
        {100, 0.25f, 0.0f, -457},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.volume) + " " + std::to_string(c.obstruction) + " " +
                     std::to_string(c.occlusion));
        SAMPLE3D* sample = voice_with_data(1000);
        set_volume(sample, c.volume);
        set_obstruction(sample, c.obstruction);
        // Cleared between the two factors, so only the call from the last setter is compared, and
        // that one must already combine all three values.
        fake::world().clear_log();
        set_occlusion(sample, c.occlusion);
        EXPECT_EQ(volumes_sent(), std::vector<double>{c.attenuation});
        EXPECT_EQ(obstruction(sample), c.obstruction) << "stored unclamped";
        EXPECT_EQ(occlusion(sample), c.occlusion);
        // Gives the voice back before the next case takes one with fresh settings.
        audio<Control>("Y3D_release_3D_sample_handle")(sample);
    }
}

TEST_F(VolumeTest, WithoutBuffersTheValuesAreOnlyStored) {
    // Has no buffer yet, so there is nothing to send to; the volume is still clamped, 300 to 127.
    SAMPLE3D* sample = allocate();
    set_volume(sample, 300);
    set_obstruction(sample, 0.5f);
    set_occlusion(sample, 0.25f);
    EXPECT_EQ(volume(sample), 127);
    EXPECT_EQ(obstruction(sample), 0.5f);
    EXPECT_EQ(occlusion(sample), 0.25f);
    EXPECT_TRUE(fake::world().log.empty());

    // A buffer without its 3D interface takes the volume but not the factors.
    give_buffer(sample);
    // Takes away just the 3D interface and leaves the plain buffer in place.
    sample->buffer_3d.store(nullptr);
    fake::world().clear_log();
    set_obstruction(sample, 0.75f);
    set_occlusion(sample, 0.75f);
    EXPECT_TRUE(fake::world().log.empty());
    set_volume(sample, 127);
    // The stored factors still count once a volume is sent: 127 * 0.25 * 0.25 is 7.9375, a
    // sixteenth of full, and -2000 * log10(16) is about -2408.
    EXPECT_EQ(volumes_sent(), std::vector<double>{-2408});
}

TEST_F(VolumeTest, AFreeVoiceTakesNothingAndAnswersZero) {
    SAMPLE3D* sample = voice_with_data(1000);
    // Written straight into the record while the values are non-zero, so that the getters' zeros
    // below can only come from the status check and not from empty fields.
    sample->volume.store(90);
    sample->obstruction.store(0.5f);
    sample->occlusion.store(0.5f);
    sample->status.store(STATUS_FREE);
    set_volume(sample, 10);
    set_obstruction(sample, 0.1f);
    set_occlusion(sample, 0.1f);
    EXPECT_EQ(sample->volume.load(), 90);
    EXPECT_EQ(sample->obstruction.load(), 0.5f);
    EXPECT_EQ(sample->occlusion.load(), 0.5f);
    EXPECT_EQ(volume(sample), 0);
    EXPECT_EQ(obstruction(sample), 0.0f);
    EXPECT_EQ(occlusion(sample), 0.0f);
    EXPECT_TRUE(fake::world().log.empty());
}

TEST(VolumeToAttenuation, WorksInDoubleAndRoundsOnce) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Silent at or below min + 0.0001, full at or above max - 0.0001.
    EXPECT_EQ(volume_to_attenuation(0, 127, 0.0001f), -10000.0f);
    EXPECT_EQ(volume_to_attenuation(0, 127, -3), -10000.0f);
    EXPECT_EQ(volume_to_attenuation(0, 127, -inf), -10000.0f);
    EXPECT_EQ(volume_to_attenuation(0, 127, 126.9999f), 0.0f);
    EXPECT_EQ(volume_to_attenuation(0, 127, inf), 0.0f);
    // Pins down that a NaN volume counts as full, not as silent.
    EXPECT_EQ(volume_to_attenuation(0, 127, nan), 0.0f);
    // Below 127/100000 the curve is held at -10000.
    EXPECT_EQ(volume_to_attenuation(0, 127, 0.0012f), -10000.0f);
    // Just above the limit of 0.00127: 127 / 0.0013 is about 97692, which gives roughly -9980.
    EXPECT_GT(volume_to_attenuation(0, 127, 0.0013f), -10000.0f);
    // The numerator is min + max.
    EXPECT_EQ(volume_to_attenuation(10, 117, 50),
              static_cast<float>(-2000.0 * std::log10(127.0 / 50.0)));
    // Half of 127, so the ratio is exactly 2. The expected value is computed in double and
    // narrowed once, so extra rounding on the way could show up as a difference.
    EXPECT_EQ(volume_to_attenuation(0, 127, 63.5f), static_cast<float>(-2000.0 * std::log10(2.0)));
}

TEST(RoundHalfEven, RoundsHalvesToTheEvenNeighbour) {
    struct Case {
        float value;
        int32_t rounded;
    };
    // Pairs such as 90.5 and 181.5 have an even neighbour below and above in turn, so rounding
    // halves always up, or always away from zero, would fail one of them.
    const Case cases[] = {{0.5f, 0},     {1.5f, 2},       {2.5f, 2},          {-0.5f, 0},
                          {-1.5f, -2},   {-2.5f, -2},     {90.5f, 90},        {181.5f, 182},
                          {-6.867f, -7}, {-601.5f, -602}, {-10000.0f, -10000}};
    for (const Case& c : cases) {
        EXPECT_EQ(round_half_even(c.value), c.rounded) << c.value;
    }
    // NaN and values beyond the int32 range have no rounded result; INT_MIN is what x86's own
    // conversion gives for them, where a plain C++ cast would be undefined.
    EXPECT_EQ(round_half_even(std::numeric_limits<float>::quiet_NaN()), INT_MIN);
    EXPECT_EQ(round_half_even(3e9f), INT_MIN);
}

} // namespace
