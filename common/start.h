// A program's start and end: its command line read once (the usage where
// asked or where a line is refused), each room given what it takes of it
// (the window its choice, the best games the run to keep, the hall of fame
// the whole run), what to play made of it (the player, written where asked,
// or a recording to replay: recording.h) and handed to the game's run();
// at a replay's end, the line that says how it went. The game's sounds
// play through one output for the whole run. Compiled into each
// program on its own.
#pragma once

#include "hall.h"
#include "sound.h"

#include <span>

namespace start {

// The program of the game `game`, whose run is `run`, with its command line:
// the status to end with. 0 after --help (the usage on stdout) or --scores;
// 2 for a line it refuses (what is wrong and the usage on stderr) or a file
// to record into or to replay that it refuses (one line on stderr); with
// --best, the hall of fame's own; otherwise the game's, and for a replay
// 0, or 1 where it differs from the recording. The game's sounds are
// `effects` (sound.h): heard in play, in a replay in the window and in the
// hall of fame; not with --fast, nor with --mute.
int main(const char* game, int argc, const char* const* argv, hall::Run run, std::span<const sound::Effect> effects);

}  // namespace start
