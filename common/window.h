// Where a game's picture meets the player's screen. The game draws its
// 640x480 picture as always, on canvas(), and reads the pointer in its own
// pixels; this shows the picture enlarged by a whole number (each pixel a
// k x k square, no smoothing), in a window or on the full screen, and
// switches between them when the player asks with the keys:
// - F11, or Alt+Enter: the window or the full screen;
// - Ctrl and +, Ctrl and -: the window one scale larger or smaller, as far
//   as it fits the screen's work area.
// The choice made with the keys is kept (settings) and used at the next
// start. Compiled into each program on its own.
#pragma once

#include "settings.h"

#include <allegro.h>

#include <cstddef>
#include <vector>

namespace window {

// Before the library starts: reads the command line of the game `name`
// (its recording options through recording::prepare()) and the choice it
// remembers. -1 to go on; otherwise the status to end with
// at once: 0 after --help (the usage on stdout), 2 for a line it refuses
// (what is wrong and the usage on stderr) or a file to record into or to
// replay that it refuses (one line on stderr). With --best, -1 with nothing
// more: the hall of fame goes on (hall::prepare()).
int prepare(const char* name, int argc, const char* const* argv);

// Opens the game's window as chosen, in place of set_gfx_mode() for a
// 640x480 window at the colour depth set, and installs the keyboard for
// the keys above; in a replay with no display (recording::headless()), the
// picture alone. A scale that does not fit the screen's work area becomes
// the largest that does, saying so in one line. 0, or what set_gfx_mode()
// gave when the window could not be opened (allegro_error tells why).
int open();

// Where the game draws its picture, 640x480: a bitmap of its own once the
// window is open, the screen itself where none is (the logic tests). Asked
// anew for every frame.
BITMAP* canvas();
// After the game has drawn on canvas(): hands the picture to a recording
// or a replay (recording::picture()), and shows it on the window.
void show();
// The size of the game's picture: 640x480 once the window is open, the
// screen's where none is (as SCREEN_W and SCREEN_H give it).
int width();
int height();

// For a game that shows a pointer over its picture: the library's arrow,
// where the player's pointer is over the window, drawn on the window by this
// itself, with every picture and between the loop's passes (keep_up())
// wherever the pointer has moved. The library's own (show_mouse()) would
// redraw it from a timer of its own a hundred times a second, whether
// anything moved or not.
void show_pointer();

// The pointer, in the game's pixels: a pointer anywhere in the square of
// game pixel (x, y) reads (x, y); outside the picture (the black around it
// on the full screen), the nearest pixel of its edge.
int pointer_x();
int pointer_y();

// Has the library's keyboard callback take the keys above and wake a
// waiting loop (pace::player_acted()) for every key; open() does this.
void watch_keys();
// What that callback does with a key's scancode, but for the waking.
void key_event(int scancode);
// Whether the player has asked for a switch that keep_up() has not made.
bool switch_asked();
// What the keys ask for, and the choice that makes of `now`, where the
// largest window that fits is of scale `largest`: the full screen or the
// window, or the window one scale larger or smaller, never below scale 1
// nor above `largest` (a window larger than that, on a work area that has
// shrunk, comes down to it); the keys that size the window do nothing on
// the full screen.
enum class Ask { nothing, toggle_full_screen, larger, smaller };
settings::Choice asked_choice(const settings::Choice& now, Ask ask, int largest);
// From the game's loop, between its passes: moves the arrow of
// show_pointer() to where the pointer now is; where the player has asked
// for a switch, keeps the choice he made (first, so that a signal during
// the switch does not lose it), makes the switch, and shows the picture
// again as it was, with the pointer, where it was over the window, on the
// same pixel of the game. True when it switched.
// Where the new window cannot be opened, the old one is opened again and
// kept; where neither can, the program ends with one line and status 1.
bool keep_up();

// The parts of the above that need no display, for the tests.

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
// Enlarges the 640x480 `picture` onto `to` as `layout` says, and makes the
// rest of `to` black.
void enlarge(BITMAP* picture, BITMAP* to, const Layout& layout);

// A part of the picture, in game pixels.
struct Part {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Part&) const = default;
};
// Where `now` differs from `before` (both 640x480, of one depth), exactly:
// every pixel that differs lies in one of the parts, and each part is the
// rectangle around the changed pixels of a block of tiles of 16 x 16 in
// which something changed, so that changes far apart are parts of their
// own; none where nothing changed. In order from the top, then the left.
// Very many come back as the one rectangle around them all.
std::vector<Part> changes(BITMAP* now, BITMAP* before);
// Enlarges the part `part` of `picture` onto `to` as `layout` says, and
// touches no other pixel of `to`.
void enlarge_part(BITMAP* picture, BITMAP* to, const Layout& layout, const Part& part);

}  // namespace window
