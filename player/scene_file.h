#pragma once

// A scene in a file: line-based text, one voice per block, with timed
// changes. Read by the player's own parser, so that every way of running
// the player reads it the same.
//
//   # a comment runs from # to the end of the line
//   duration 12              scene settings: any scene option without its --
//   voice tone:440,10        a voice and its sound; the lines after it are its own:
//     pos -1,0,1               any voice option without its -- (at, loop, cone, ...)
//     0.5 pos 1,0,1            a timed change: SECONDS WHAT [VALUE], WHAT one of
//                              pos, velocity, volume, rate, occlusion, obstruction,
//                              stop, resume, again, end
//   listener                 the listener's timed changes: SECONDS pos X,Y,Z, or
//     1.5 face X,Y,Z[,UX,UY,UZ]  SECONDS face
//
// Values are written as on the command line; a WAV file's name is taken
// relative to the scene file's folder. Every error names the file and the
// line, and says what to write.

#include <string>

#include "player/scene.h"

bool read_scene_file(const std::string& path, ScenePlan& scene, std::string& error);
