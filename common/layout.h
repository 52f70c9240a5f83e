// Where a game's picture goes on the player's screen, as arithmetic alone
// (no display, tested as such): the monitors, the window's scale and how
// large a window fits, the full screen with the picture centred on it, the
// pointer back in the game's pixels, and what the window's keys make of the
// player's choice. The window (window.h) asks it and does what it says.
// Compiled into each program on its own.
#pragma once

#include "settings.h"

#include <cstddef>
#include <vector>

namespace layout {

// A monitor: a part of the X screen that shows as one (RandR's monitors,
// Xinerama's screens), where it stands on the screen; or a part of one.
struct Monitor {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Monitor&) const = default;
};
// Of `monitors` (at least one), the one that holds most of the window at
// (x, y), w x h; where none holds any of it, the one that holds its middle.
std::size_t monitor_of_window(const std::vector<Monitor>& monitors, int x, int y, int w, int h);
// The one that holds the point (x, y); the first where none does.
std::size_t monitor_at(const std::vector<Monitor>& monitors, int x, int y);
// The part of `area` (a work area, which spans every monitor) that lies on
// `monitor`; the monitor where none does.
Monitor on_monitor(const Monitor& area, const Monitor& monitor);

// How the picture shows: in a window of `width` x `height`, at `scale`.
struct Layout {
    int width = 640, height = 480;  // the window's
    int scale = 1;
    int left = 0, top = 0;          // where the picture's top left is in it
};
// The layout of a window at `scale`, or at the largest scale below it that
// fits `area` (the work area, or the screen where none is known; 0 for no
// limit).
Layout windowed(int scale, int area_width, int area_height);
// The layout of the full screen of `width` x `height`: the largest whole
// scale that fits, centred.
Layout full_screen(int width, int height);
// The game pixel of window coordinate `at` along an axis of the picture
// that starts at `offset` and is `size` game pixels long at `scale`.
int to_game(int at, int offset, int scale, int size);
// What the keys ask for, and the choice that makes of `now`, where the
// largest window that fits is of scale `largest`: the full screen or the
// window, or the window one scale larger or smaller, never below scale 1
// nor above `largest` (a window larger than that, on a work area that has
// shrunk, comes down to it); the keys that size the window do nothing on
// the full screen.
enum class Ask { nothing, toggle_full_screen, larger, smaller };
settings::Choice asked_choice(const settings::Choice& now, Ask ask, int largest);

}  // namespace layout
