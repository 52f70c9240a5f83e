// What the project does with the library's background thread, in one place.
// On X the thread reads the display's events every millisecond or so,
// whether any came or not, with a round trip to the X server each time: a
// thousand wake-ups a second, for a game asleep as for one in play. So the
// thread is held (the library's own way to keep its background work from
// running) from a loop's first wait on, and the wait watches the display's
// connection instead: whatever comes (the pointer, a button, a key, a
// redraw, the close button), the wait has it read at once, doing what a
// round of the thread does, and the player's input reaches the game as it
// reached it from the thread, its callbacks then running in the loop's
// thread. The one part of a round that counts rounds, the library's moving
// of the real pointer to its own after a while, is off
// (follow_pointer_as_is()). A held thread sends nothing to the X server
// either: whoever waits sends what the game drew first (hold()). Compiled
// into each program on its own.
#pragma once

namespace library_thread {

// Holds the thread, where there is a display, sends the X server what has
// been drawn, and reads what Xlib has already taken off the connection.
// The display's connection, to watch for more; -1 where there is none (no
// display: nothing of the library runs in the background).
int hold();

// Reads what came from the display and hands it on, as a round of the
// thread does: the pointer, the buttons, the keys, a redraw, the close
// button. With the thread held, when the connection has something. The
// pointer's moves and the messages to the window, which come most often,
// are handled here as they are read; anything else by the library's own
// reading, which begins with a round trip to the X server.
void read_display();

// Reads what has come from the display since it was last read, if anything,
// without waiting for more: for a loop that does not watch the connection
// while it waits, as it wakes.
void read_pending();

// Lets the thread run again: before the library makes a new window, which
// it does with its thread's help. The next hold() holds it again.
void let_go();

// The library starts by following the pointer by its moves, and only a
// number of its rounds later by where it is, putting the real pointer where
// its own stands at that moment: a move of the pointer that came just before
// is undone (the pointer jumps back, and the game never sees the move).
// Held, the thread makes no rounds to count. The game follows the pointer as
// it is from the start instead: after every window the library opens.
void follow_pointer_as_is();

}  // namespace library_thread
