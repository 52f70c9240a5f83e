// A game's window: where its picture meets the player's screen. The game
// draws its 640x480 picture as always, on canvas(), and reads the pointer
// in its own pixels; this opens the window that shows the picture enlarged
// by a whole number (each pixel a k x k square, no smoothing), where the
// layout says (layout.h: the monitor, the scale, the full screen), hands
// each picture on to be shown (picture.h), shows the pointer, and switches
// between the window and the full screen when the player asks with the keys:
// - F11, or Alt+Enter: the window or the full screen;
// - Ctrl and +, Ctrl and -: the window one scale larger or smaller, as far
//   as it fits the screen's work area.
// The choice made with the keys is kept (settings) and used at the next
// start. Compiled into each program on its own.
#pragma once

#include "settings.h"

#include <allegro.h>
#include <xxhash.h>

#include <vector>

namespace window {

// Before the library starts: the choice that the game `name` remembers,
// and what its command line `command` says over it (a bad file of choices
// is said in one line). A window open already (a game that the hall of fame
// plays back) stays as it is.
void prepare(const char* name, const settings::Command& command);
// Whether the sounds start muted, as the player left them or as --mute asks.
bool starts_muted();
// What a taker of the pictures (below) gives back for one.
struct Taken {
    bool shown = true;  // whether the window shows it
    // The fingerprints of its rows, where it took them as a window does
    // (picture::present()): the window then does not take them again.
    const std::vector<XXH128_hash_t>* rows = nullptr;
};
// From then on, show() first hands each picture to `taker` (a recording or
// a replay), with the rows that may differ from the picture it was handed
// before (empty: any may), and shows it only where `taker` says.
// Until the next prepare().
void hand_pictures_to(Taken (*taker)(BITMAP* drawn, const std::vector<unsigned char>& changed));

// Opens the game's window as chosen, in place of set_gfx_mode() for a
// 640x480 window at the colour depth set, and installs the keyboard for
// the keys above; with no display (desktop::without_display()), the
// picture alone. A scale that does not fit the screen's work area becomes
// the largest that does, saying so in one line. 0, or what set_gfx_mode()
// gave when the window could not be opened (allegro_error tells why).
int open();

// Where the game draws its picture, 640x480: a bitmap of its own once the
// window is open, the screen itself where none is (the logic tests). Asked
// anew for every frame.
BITMAP* canvas();
// After the game has drawn on canvas(): hands the picture on (hand_
// pictures_to()), and shows it on the window.
void show();
// The same for a game that draws its whole picture on a bitmap of its own,
// `drawn`, 640x480 at the depth set: shown from there, with no copy onto
// canvas() first (canvas() keeps what was drawn on it). Where there is no
// window, copied onto the screen first, as the game would.
void show(BITMAP* drawn);
// The same for a game that knows which rows of `drawn` may differ from what
// it held when the game last showed it (`changed`, nonzero, a row each; or
// empty: any row may). Only those are looked at for what to send to the
// window, where the window shows that last picture still.
void show(BITMAP* drawn, const std::vector<unsigned char>& changed);
// The same for a game that writes over its picture where it must not write
// on `drawn` itself: it copies the top `rows` rows of `drawn` onto canvas()
// and writes over them there, within those rows. Shown: those rows from
// canvas(), the rest from `drawn`, with no copy of the rest. `changed` as
// above, for the rows of `drawn`.
void show(BITMAP* drawn, int rows, const std::vector<unsigned char>& changed = {});
// The size of the game's picture: 640x480 once the window is open, the
// screen's where none is (as SCREEN_W and SCREEN_H give it).
int width();
int height();

// For a game that shows a pointer over its picture: the library's arrow,
// the same size at every scale, as the X server's own pointer over the
// window, which the X server moves with no work of the game's; in every
// window that the game opens from then on.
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
// From the game's loop, between its passes: where the player has asked
// for a switch, keeps the choice he made (first, so that a signal during
// the switch does not lose it), makes the switch, and shows the picture
// again as it was, with the pointer, where it was over the window, on the
// same pixel of the game. Opens the window again where the window manager
// has not taken a new one in (window.cpp). True when it switched.
// Where the new window cannot be opened, the old one is opened again and
// kept; where neither can, the program ends with one line and status 1.
bool keep_up();

}  // namespace window
