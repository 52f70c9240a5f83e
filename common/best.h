// A player's best games as a program plays them: every run that is played
// (not replayed) is recorded as it goes into the folder of the game's best
// games; a game that ends by the game's own rules is entered among them,
// where it ranks is said in one line on stdout, and the score to beat
// stands in the window's title. A run's recording stays while one of its
// games is among the best. --scores prints them. Compiled into each program
// on its own.
#pragma once

#include "scores.h"
#include "settings.h"
#include "writer.h"

#include <string>

namespace best {

// From start::main(), once the command line is read. With --scores:
// prints the table and returns 0. Otherwise, where the run is played: the
// folder made, the recordings that crashed runs left behind there removed,
// and the run recorded by `writer` into a new file of its own as well. -1
// to go on.
int prepare(const char* game, const settings::Command& command, writer::Writer& writer);

// What a game's score counts ("points", "pellets"), for the line that says
// where a game ranks.
void scores_count(const char* what);

// The window's title: "<game> — best 4,350", the game's name alone where
// none is kept yet.
std::string title();

// A game of the run begins: its first step is the next one.
void game_begins();
// The game that began last has ended by its own rules with `score`: it is
// entered among the best (not in a replay), one line on stdout says where
// it ranks, and the window's title shows the score to beat.
void game_ends(int score);

// At the run's end, once its recording is finished (recording::finish()):
// the recording goes where none of its games is among the best.
void run_ends();

// The table of `game` kept in `folder` (scores::folder_for()) as it is
// shown to the player (--scores, --best): what reads of it, a warning line
// on stderr for what does not, and a game whose recording is gone with no
// recording.
scores::Table to_show(const std::string& game, const std::string& folder);

// What --scores prints of `table`: a line a game, best first (rank, score,
// date and time, length in steps, the step of its recording that it starts
// at, the file of its recording or "-").
std::string listing(const scores::Table& table, const std::string& game, const std::string& folder);
// The line said at a game's end: "gallery: 1,250 points, 3rd of your 10
// best; best 4,350 on 2026-12-10".
std::string ranking_line(const std::string& game, const char* counts, int score, const scores::Entered& entered);
// A moment as the table keeps it ("YYYY-MM-DDTHH:MM:SSZ") in the player's
// own time, "YYYY-MM-DD HH:MM"; the date alone with `date_only`.
std::string local_time(const std::string& when, bool date_only = false);

}  // namespace best
