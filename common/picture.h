// How a game's picture gets onto its window. The game draws its 640x480
// picture on a bitmap of its own; what changed since the window last showed
// it (the rows whose fingerprints differ, compared pixel for pixel) is
// enlarged into the library's screen as the layout says (layout.h), and
// sent to the X server together, so that a look at the window never finds
// half a picture, and a picture costs what changed, not its whole size. The window (window.h) says when.
// Compiled into each program on its own.
#pragma once

#include "layout.h"

#include <allegro.h>
#include <xxhash.h>

#include <vector>

namespace picture {

// The game's picture, 640x480, black at first, made once and kept through
// the windows that show it; with the copy of what the window shows, unless
// `alone` (no window will show it: a replay with no display). False where
// there is no memory for them.
bool make(bool alone = false);
// Both gone: the next make() makes them anew (at the depth set then).
void drop();
// The game's picture; none before make().
BITMAP* drawn();
// The picture black again, and sent whole by the next present(): a new
// game in a window that showed another.
void blank();
// The picture `from` (drawn(), or a 640x480 bitmap of the game's own at the
// same depth, which then needs no copy onto drawn() first) onto the
// library's screen as `l` says, and to the X server: the parts that changed
// since the picture shown last, or the whole where the window is new.
// Where the caller knows that only some rows of `from` may differ from the
// picture shown last, `changed` says which (nonzero, a row each), and the
// others are not looked at; empty, any row may. `rows`, where given for
// every row, are the fingerprints of `from`'s rows, already taken (XXH3 of
// 128 bits of each row as it lies in memory): they are not taken again.
void present(const layout::Layout& l, BITMAP* from, const std::vector<unsigned char>& changed = {},
             const std::vector<XXH128_hash_t>* rows = nullptr);
// The picture shown last, whole, onto the library's screen as `l` says and
// to the X server: for a new window (a switch).
void present_again(const layout::Layout& l);

// The parts of the above that need no display, for the tests.

// Enlarges the 640x480 `picture` onto `to` as `layout` says, and makes the
// rest of `to` black.
void enlarge(BITMAP* picture, BITMAP* to, const layout::Layout& layout);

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
// Only the rows `y` where `may_differ[y]` (where it is not empty) are looked
// at: the others are taken as the same.
std::vector<Part> changes(BITMAP* now, BITMAP* before, const std::vector<unsigned char>& may_differ = {});
// Enlarges the part `part` of `picture` onto `to` as `layout` says, and
// touches no other pixel of `to`.
void enlarge_part(BITMAP* picture, BITMAP* to, const layout::Layout& layout, const Part& part);

}  // namespace picture
