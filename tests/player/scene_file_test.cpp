// A scene in a file: what it reads into the scene, its timeline, and the
// refusals that name the file and the line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/scene.h"
#include "player/timeline.h"
#include "tests/player/wav_file.h"

namespace {

using Kind = TimedChange::Kind;

// What one scene file gave. The path is kept because refusals begin with it.
struct Read {
    bool ok = false;
    ScenePlan scene;
    std::string error;
    std::string path;
};

// Goes through the --scene option, so the tests cover the way a user reaches the file. Each call
// writes the same name, so a folder holds one scene at a time and a later text takes the place of
// an earlier one.
Read read(const ScratchFolder& folder, const std::string& text) {
    Read r;
    r.path = folder.write("walk.scene", std::vector<uint8_t>(text.begin(), text.end()));
    r.ok = parse_command_line({"--scene", r.path}, r.scene, r.error);
    return r;
}

TEST(SceneFile, AFileReadsIntoTheScenesVoicesAndTheirChangesInTimeOrder) {
    ScratchFolder folder;
    // The text mixes what the reader has to accept: a "\r\n" line end, comments on their own line
    // and after a value, blank lines, settings with "=" or a space, and timed changes out of
    // order.
    Read r = read(folder, "# a walk past\r\n"
                          "duration 6   # the whole scene\n"
                          "voice tone:440,4\n"
                          "  pos=-1,0,1\n"
                          "  volume 100\n"
                          "  2.0 volume 50\n"
                          "  1.0 pos 1,0,1\n"
                          "  1.5 stop\n"
                          "  1.75 resume\n"
                          "  2.5 rate 11025\n"
                          "  3 end\n"
                          "\n"
                          "voice tone:880,1\n"
                          "  at 0.5\n"
                          "  1 velocity 2,0,0\n"
                          "listener\n"
                          "  2 face 1,0,0\n"
                          "  0.5 pos 0,0,-1\n");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.scene.voices.size(), 2u);
    EXPECT_EQ(r.scene.duration, 6.0);
    const VoicePlan& first = r.scene.voices[0];
    EXPECT_EQ(first.position.x, -1.0f);
    EXPECT_EQ(first.volume, 100);
    std::vector<Kind> kinds;
    for (const TimedChange& change : first.changes) {
        kinds.push_back(change.kind);
    }
    // Sorted by time these are 1.0 pos, 1.5 stop, 1.75 resume and 2.0 volume, though the file puts
    // the volume first. The rate change and the end are missing here because they are kept in
    // rate_changes and end_at.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::position, Kind::stop, Kind::resume, Kind::volume}));
    // Index 3 is the volume change only once the list is sorted.
    EXPECT_EQ(first.changes[3].value, 50.0);
    EXPECT_EQ(first.rate_changes, (std::vector<std::pair<double, int32_t>>{{2.5, 11025}}));
    // end_at is optional; an empty one compares unequal to 3.0, so this also proves that it was
    // set.
    EXPECT_EQ(first.end_at, 3.0);
    EXPECT_EQ(r.scene.voices[1].changes[0].vector.x, 2.0f);
    // The listener's changes are sorted as well: the position at 0.5 s comes before the facing at
    // 2 s, which the file gives first.
    ASSERT_EQ(r.scene.listener_changes.size(), 2u);
    EXPECT_EQ(r.scene.listener_changes[0].kind, Kind::position);
    EXPECT_EQ(r.scene.listener_changes[1].kind, Kind::face);

    // The list below holds three strings. The first joins five lines, so it also pins their order:
    // at 0.500 s the voice's start comes before the listener's move, and at 1.000 s voice 1 comes
    // before voice 2.
    const std::string timeline = timeline_text(r.scene);
    for (const char* line :
         {"  at    0.000 s  voice 1 starts: tone:440,4 at (-1, 0, 1), volume 100\n"
          "  at    0.500 s  voice 2 starts: tone:880,1 at (0, 0, 1)\n"
          "  at    0.500 s  listener position (0, 0, -1)\n"
          "  at    1.000 s  voice 1 position (1, 0, 1)\n"
          "  at    1.000 s  voice 2 velocity (2, 0, 0) per second\n",
          "  at    3.000 s  voice 1 ended\n", "  at    6.000 s  scene ends"}) {
        EXPECT_NE(timeline.find(line), std::string::npos) << line << "\n" << timeline;
    }
}

TEST(SceneFile, EveryMistakeNamesTheFileAndLineAndWhatToWrite) {
    ScratchFolder folder;
    const struct {
        const char* text;
        const char* said;
    } cases[] = {
        {"voice\n", ":1: expected \"voice SOUND\""},
        {"voice tone:440,1\n  0.5 volum 3\n", ":2: volum: not a change of a voice; expected pos"},
        {"voice tone:440,1\n  0.5 volume 300\n", ":2: --volume 300: expected a volume"},
        {"voice tone:440,1\n  0.5 stop 1\n", ":2: expected \"SECONDS stop\", without a value"},
        {"voice tone:440,1\n  posi 1,0,0\n", ":2: unknown option --posi; did you mean --pos?"},
        {"voice tone:440,1\n  at 1\n\n  0.5 pos 1,0,0\n",
         ":4: tone:440,1: a change at 0.5 s is not after its start at 1 s"},
        {"voice tone:440,1\n  0.5 stop\n", ":1: tone:440,1: stops at 0.5 s and is never resumed"},
        {"voice tone:440,1\n  orbit 2,4\n  0.5 pos 1,0,0\n",
         ":3: tone:440,1: a position change on a voice that circles"},
        {"listener\n  1 volume 3\n", ":2: volume: not a change of the listener; expected pos"},
        {"listener\n  pos 1,0,0\n", ":2: the listener block takes timed changes"},
        {"0.5 pos 1,0,0\n", ":1: a timed change belongs to a voice or the listener"},
        {"pos 1,0,0\n", ":1: --pos comes before any sound"},
        {"voice tone:440,1\n  pos 1, 0, 0\n",
         ":2: expected \"SETTING VALUE\" (a value has no spaces"},
        {"scene other.scene\n", ":1: a scene file reads no other scene file"},
        {"voice tone:440,1\n  1 end\n  2 end\n", ":3: the voice has an end already"},
    };
    for (const auto& c : cases) {
        Read r = read(folder, c.text);
        EXPECT_FALSE(r.ok) << c.text;
        // The error has to begin with the path and the expected text; what follows is left free,
        // so the cases can give just the start of a message.
        EXPECT_EQ(r.error.rfind(r.path + c.said, 0), 0u) << c.text << "\n" << r.error;
    }
    // A scene file that cannot be opened has no line to name, so the refusal names the option and
    // the path instead.
    ScenePlan scene;
    std::string error;
    EXPECT_FALSE(parse_command_line({"--scene", folder.path("none.scene")}, scene, error));
    EXPECT_EQ(error, "--scene " + folder.path("none.scene") + ": cannot open it");
}

// The scene gives a bare file name, and the voice's source must come out as the path in the
// scene's folder, whatever the working directory is.
TEST(SceneFile, AWavFileIsFoundBesideTheSceneFile) {
    ScratchFolder folder;
    WavShape shape;
    folder.write("step.wav", wav_bytes(shape, pcm16({1, 2, 3, 4})));
    Read r = read(folder, "voice step.wav\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.scene.voices[0].source, folder.path("step.wav"));
    // Four 16-bit samples of two bytes each.
    EXPECT_EQ(r.scene.voices[0].sound.data.size(), 8u);
}

// A stop without a resume is refused when no duration is given, as the list of mistakes shows;
// here the scene goes on to 2 s, and the same voice is accepted.
TEST(SceneFile, AStopBeforeTheScenesEndNeedsNoResume) {
    ScratchFolder folder;
    EXPECT_TRUE(read(folder, "duration 2\nvoice tone:440,1\n  0.5 stop\n").ok);
}

} // namespace
