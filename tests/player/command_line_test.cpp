// The player's command line: what it refuses, in which words, and the
// options that only change what is shown.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "player/scene.h"

namespace {

// The outcome of one parse: ok is the parser's return value, and error holds its words when it
// refuses.
struct Parsed {
    bool ok = false;
    ScenePlan scene;
    std::string error;
};

// Each call starts from a new ScenePlan, so a field that no argument sets still has its default.
// The arguments come without the program's name in front.
Parsed parse(const std::vector<std::string>& args) {
    Parsed parsed;
    parsed.ok = parse_command_line(args, parsed.scene, parsed.error);
    return parsed;
}

// Without a colon the word is taken for a file name, so the refusal speaks of a missing file first
// and then shows the recipe's form.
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
        EXPECT_EQ(parsed.error, std::string(c.name) + ": no such file; " + c.form);
    }
}

TEST(CommandLine, AnUnknownPreferenceListsThoseThatCanBeSet) {
    Parsed parsed = parse({"--pref", "99=1", "tone:440,1"});
    EXPECT_FALSE(parsed.ok);
    // The whole text is compared, so a change to the settable preferences, their ranges or their
    // wording has to be made here too.
    EXPECT_EQ(parsed.error,
              "--pref 99=1: preference 99 is not one the host or the provider reads; those it "
              "can set are 2 (a voice's default volume, 0 to 127); 18 (DirectSound calls under "
              "the host's lock, 0 or 1); 37 (a primary buffer with 3D control, 0 or 1); 38 "
              "(waveOut instead of DirectSound, 0 or 1)");
}

TEST(CommandLine, InfoNeedsNoSoundAndTakesPreferences) {
    Parsed parsed = parse({"--info", "--pref", "38=1"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.scene.info);
    ASSERT_EQ(parsed.scene.preferences.size(), 1u);
    EXPECT_EQ(parsed.scene.preferences[0], (std::pair<uint32_t, int32_t>{38, 1}));
    // The range of a preference's value is checked with --info as well: 38 takes 0 or 1, so 2 is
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
        // rfind with position 0 can match at the start alone, which makes it a test for the
        // prefix.
        if (voice.source.rfind("beep:", 0) == 0) {
            beep = &voice;
        }
    }
    // Both have to be fatal: the lines below dereference the pointer and the optional.
    ASSERT_NE(beep, nullptr);
    ASSERT_TRUE(beep->end_at.has_value());
    // beep:FREQ,ON,OFF: each pass is ON seconds of tone, then silence.
    double on = 0.08;
    // One pass is the tone and its silence together. The length of the tone is written out above
    // and not read from the recipe, so it must follow the demo's ON value.
    double pass = beep->sound.seconds();
    // The remainder is how far into its last pass the voice is cut. With a pass of 0.5 s, a voice
    // that ran 2.3 s would end 0.3 s into one.
    double into_pass = std::fmod(*beep->end_at - beep->start_at, pass);
    // With 0.08 s of tone, the end has to fall later than 0.13 s into the pass and more than 0.05
    // s before the next one.
    EXPECT_GT(into_pass, on + 0.05) << "ends within a beep, or right after one";
    EXPECT_LT(into_pass, pass - 0.05) << "ends right before the next beep";
}

TEST(CommandLine, EveryTimedChangeOfAVoiceIsKeptInTimeOrder) {
    Parsed parsed = parse({"tone:440,3", "--rate-at", "2,44100", "--rate-at", "1,11025",
                           "--rate-at", "1.5,30000", "--again-at", "8", "--again-at", "5"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const VoicePlan& voice = parsed.scene.voices[0];
    const std::vector<std::pair<double, int32_t>> rates = {{1, 11025}, {1.5, 30000}, {2, 44100}};
    EXPECT_EQ(voice.rate_changes, rates);
    EXPECT_EQ(voice.again_at, (std::vector<double>{5, 8}));
    // With a start at 1 s, the change at 0.5 s is refused while the one at 2 s would be fine; the
    // error names the offending time and the start.
    Parsed early =
        parse({"tone:440,3", "--at", "1", "--rate-at", "2,44100", "--rate-at", "0.5,11025"});
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.error, "tone:440,3: --rate-at 0.5 s is not after its start at 1 s");
}

TEST(CommandLine, OptionsTakeTheirValueAfterAnEqualsSign) {
    Parsed parsed = parse({"--duration=4", "tone:440,1", "--pos=1,0,0", "--volume=64"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.scene.duration, 4.0);
    EXPECT_EQ(parsed.scene.voices[0].position.x, 1.0f);
    EXPECT_EQ(parsed.scene.voices[0].volume, 64);
    EXPECT_FALSE(parse({"--quiet=1", "tone:440,1"}).ok) << "a switch takes no value";
}

// A swapped pair of letters still finds its option, as --rtae finds --rate, but --colour is near
// none and gets no suggestion. The "1" after each option gives it a value, so a missing one cannot
// be the reason for the refusal.
TEST(CommandLine, AnUnknownOptionIsToldTheNearestKnownOne) {
    const struct {
        const char* option;
        const char* said;
    } cases[] = {
        {"--volum", "unknown option --volum; did you mean --volume? (see --help)"},
        {"--listener-postion", "unknown option --listener-postion; did you mean --listener-pos? "
                               "(see --help)"},
        {"--rtae", "unknown option --rtae; did you mean --rate? (see --help)"},
        {"--colour", "unknown option --colour (see --help)"},
    };
    for (const auto& c : cases) {
        Parsed parsed = parse({"tone:440,1", c.option, "1"});
        EXPECT_FALSE(parsed.ok) << c.option;
        EXPECT_EQ(parsed.error, c.said);
    }
}

TEST(CommandLine, WhatWouldDoNothingIsRefusedOrWarnedOf) {
    Parsed zero = parse({"--duration", "0", "tone:440,1"});
    EXPECT_FALSE(zero.ok);
    EXPECT_EQ(zero.error, "--duration 0: expected seconds above 0: a scene of 0 s plays nothing");
    // A loop block on a voice that plays once is harmless, so the parse succeeds and leaves one
    // warning; a duration of 0 fails outright.
    Parsed once = parse({"tone:440,1", "--loop-block", "0.2,0.5"});
    ASSERT_TRUE(once.ok) << once.error;
    ASSERT_EQ(once.scene.warnings.size(), 1u);
    EXPECT_NE(once.scene.warnings[0].find("--loop-block has no effect on a voice that plays once"),
              std::string::npos)
        << once.scene.warnings[0];
    // With two passes the same block has an effect, and the warning must go.
    EXPECT_TRUE(
        parse({"tone:440,1", "--loop", "2", "--loop-block", "0.2,0.5"}).scene.warnings.empty());
}

// Two decimals would show 0.002 s as 0.00, so short sounds get three. The closing bracket in each
// expected text pins where the digits stop.
TEST(CommandLine, AShortSoundSaysItsLengthInDigitsThatShowIt) {
    const struct {
        const char* recipe;
        const char* said;
    } cases[] = {{"tone:1000,0.002,44100", "0.002 s)"},
                 {"tone:1000,0.05,44100", "0.050 s)"},
                 {"tone:1000,2", "2.00 s)"}};
    for (const auto& c : cases) {
        Parsed parsed = parse({c.recipe});
        ASSERT_TRUE(parsed.ok) << parsed.error;
        const std::string& description = parsed.scene.voices[0].sound.description;
        EXPECT_NE(description.find(c.said), std::string::npos) << description;
    }
}

} // namespace
