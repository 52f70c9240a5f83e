// A game's start, the first thing its run() does: its command line read
// once (the usage where asked or where a line is refused), then each room
// given what it takes of it: the window its choice (window.h), a recording
// or a replay its file (recording.h), the best games the run to keep
// (best.h), or the hall of fame the whole run (hall.h). Compiled into each
// program on its own.
#pragma once

#include "hall.h"

namespace start {

// For the game `game`, run by `run`: -1 to go on with the game; otherwise
// the status to end with at once: 0 after --help (the usage on stdout) or
// --scores, 2 for a line it refuses (what is wrong and the usage on stderr)
// or a file to record into or to replay that it refuses (one line on
// stderr); with --best, the hall of fame's own, at its end.
int prepare(const char* game, int argc, const char* const* argv, hall::Run run);

}  // namespace start
