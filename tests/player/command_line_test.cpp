// The player's command line: what it refuses, in which words, and the
// options that only change what is shown.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/scene.h"

namespace {

// Keeps the parser's verdict together with both of its outputs, so a test can check a refusal, its
// wording or the resulting scene from one call.
struct Parsed {
    bool ok = false;
    ScenePlan scene;
    std::string error;
};

Parsed parse(const std::vector<std::string>& args) {
    Parsed parsed;
    parsed.ok = parse_command_line(args, parsed.scene, parsed.error);
    return parsed;
}

TEST(CommandLine, ABareGeneratedNameAsksWhetherTheGeneratedSoundWasMeant) {
    const struct {
        const char* name;
        const char* form;
    } cases[] = {{"tone", "did you mean tone:FREQ,SECONDS?"},
                 {"buzz", "did you mean buzz:FREQ,SECONDS?"},
                 {"chirp", "did you mean chirp:FROM,TO,SECONDS?"},
                 {"beep", "did you mean beep:FREQ,ON,OFF?"}};
    for (const auto& c : cases) {
        Parsed parsed = parse({c.name});
        EXPECT_FALSE(parsed.ok) << c.name;
        // The whole message is compared, so any change of wording fails here: tone must give
        // "tone: no such file; did you mean tone:FREQ,SECONDS?".
        EXPECT_EQ(parsed.error, std::string(c.name) + ": no such file; " + c.form);
    }
}

TEST(CommandLine, AnUnknownPreferenceListsThoseThatCanBeSet) {
    Parsed parsed = parse({"--pref", "99=1", "tone:440,1"});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error,
              "--pref 99=1: preference 99 is not one the host or the provider reads; those it "
              "can set are 2 (a voice's default volume, 0 to 127); 18 (DirectSound calls under "
              "the host's lock, 0 or 1); 37 (a primary buffer with 3D control, 0 or 1); 38 "
              "(waveOut instead of DirectSound, 0 or 1)");
}

TEST(CommandLine, InfoNeedsNoSoundAndTakesPreferences) {
    Parsed parsed = parse({"--info", "--pref", "38=1"});
    // The assertions stop the test before preferences[0] is read from a list that may be empty.
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.scene.info);
    ASSERT_EQ(parsed.scene.preferences.size(), 1u);
    EXPECT_EQ(parsed.scene.preferences[0], (std::pair<uint32_t, int32_t>{38, 1}));
    // Asking only for information does not relax the check of values: 38 takes 0 or 1, so 2 is
    // refused.
    EXPECT_FALSE(parse({"--info", "--pref", "38=2"}).ok);
}

TEST(CommandLine, ProgressIsAskedForOnlyByItsOption) {
    EXPECT_FALSE(parse({"tone:440,1"}).scene.progress);
    EXPECT_TRUE(parse({"--progress", "tone:440,1"}).scene.progress);
}

TEST(CommandLine, TheDemoBeepEndsBetweenTwoBeeps) {
    ScenePlan demo = demo_scene();
    const VoicePlan* beep = nullptr;
    for (const VoicePlan& voice : demo.voices) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. If several voices match, the last one is kept.
        if (voice.source.rfind("beep:", 0) == 0) {
            beep = &voice;
        }
    }
    ASSERT_NE(beep, nullptr);
    ASSERT_TRUE(beep->end_at.has_value());
    // beep:FREQ,ON,OFF: each pass is ON seconds of tone, then silence.
    double on = 0.08;
    double pass = beep->sound.seconds();
    // Where in its pass the beep is cut off. With a pass of 0.5 s and an end 1.7 s after the
    // start, this gives 0.2 s, which lies between the limits of 0.13 and 0.45 checked below. The
    // tone's length is written by hand above, not read from the voice's source, so it has to
    // follow the demo's ON.
    double into_pass = std::fmod(*beep->end_at - beep->start_at, pass);
    EXPECT_GT(into_pass, on + 0.05) << "ends within a beep, or right after one";
    EXPECT_LT(into_pass, pass - 0.05) << "ends right before the next beep";
}

} // namespace
