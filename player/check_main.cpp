// The player's command line, checked on the machine that runs Wine before
// Wine or a sound server starts (player/play.py runs it first): the player's
// own parser, so that it refuses what the player refuses, in the same words.
//
//   player-check ARGS...   exit 0: the player would take them (and --help
//                          prints the player's help, --dry-run the scene's
//                          timeline); exit 2: it would not, and why is on
//                          standard error

#include <cstdio>
#include <string>
#include <vector>

#include "player/scene.h"
#include "player/timeline.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ScenePlan scene;
    std::string error;
    // Warnings are the player's to give, as it plays.
    if (!parse_command_line(args, scene, error)) {
        std::fprintf(stderr, "player: %s\n", error.c_str());
        return 2;
    }
    if (scene.help) {
        std::fputs(usage_text(), stdout);
    } else if (scene.dry_run) {
        std::fputs(timeline_text(scene).c_str(), stdout);
    }
    return 0;
}
