// The hall of fame (--best): a player's ten best games of a game in the
// game's own window, each to be watched again. A click on a game, or its
// number key (0 for the tenth), plays it back in the same window from its
// own start, every picture checked against its recording, through the
// game's own run() as with --replay FILE --from STEP; at its end, held two
// seconds after the game's last step, or on Escape, the table shows again.
// Escape or the close button at the table ends the program, the close
// button during a game too. A game whose recording is gone, does not read,
// or no longer matches (a later version plays it otherwise) says so in its
// row. Compiled into each program on its own.
#pragma once

#include "recording.h"
#include "scores.h"

#include <allegro.h>

#include <string>
#include <vector>

namespace hall {

// A game's run(), which plays what it is given.
using Run = int (*)(recording::Play& what);

// With --best (start.h), the hall of fame of `game` through to its end,
// `run` playing each game back in the window as the command line chose it.
// The status to end with.
int show(const char* game, Run run);

// The parts of it that need no display, for the tests.

// A row of the table: a game, and what became of it where it cannot be
// watched.
struct Row {
    scores::Entry entry;
    std::string why_not;  // "" where it can be watched
};
// Draws the hall of fame of the game `game` on `on` (640x480), its rows
// `rows` (ranked), the row `lit` (from 0; -1 for none) lit as under the
// pointer.
void draw(BITMAP* on, const std::string& game, const std::vector<Row>& rows, int lit);
// The row of `rows` at the game's pixel (x, y), -1 where there is none.
int row_at(int x, int y, int rows);
// Where the text of row `row` stands: its top.
int row_top(int row);
// The row that a key picks (readkey()'s value): 1 to 9 the first nine, 0
// the tenth; -1 for any other key.
int row_of_key(int key);

}  // namespace hall
