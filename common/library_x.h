// The library's X insides, in one place beside its thread (library_thread.h):
// what the game needs of the library's window that its API does not give,
// read from Debian's Allegro 4.4.3 (xalleg.h and the X driver's own
// functions), the one release the build takes (CMakeLists.txt). Everything
// else talks to the X server through Xlib, with the connection, the windows
// and the lock given here. Compiled into each program on its own.
#pragma once

#include <X11/Xlib.h>

namespace library_x {

// The library's connection to the X server; none where it has no display.
Display* display();
// The window the library draws in, and the one that a window manager
// manages (its parent, where the library made one); None where none.
Window window();
Window top();

// Holds the library's lock of its connection, which its thread takes too,
// for as long as it lives (taken again by one thread, it is held until let
// go as often).
class Locked {
public:
    Locked();
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Whether the library shows its screen in an X window (its X driver), with
// a connection.
bool shows_on_x();
// Whether the library shares its screen's memory with the X server.
bool shares_memory();
// Sends the part of the library's screen at (x, y), w x h, to the X
// server: through the shared memory where it shares it and `shared`; as the
// pixels themselves otherwise. With the lock held.
void send_part(int x, int y, int w, int h, bool shared);
// While it lives, what is drawn on the library's screen stays in its memory
// until sent (send_part()): the library would otherwise send each line as
// it is drawn. With the lock held.
class Drawing {
public:
    Drawing();
    ~Drawing();
    Drawing(const Drawing&) = delete;
    Drawing& operator=(const Drawing&) = delete;
};
// Where the X server shares the window's picture with the program, marks
// the shared-memory segment to go once both let go of it.
void let_shared_memory_go();

// The library's mouse sprite as the X server's own pointer over the window
// (an ARGB cursor, its hot spot on the pointer), without first moving the
// pointer as the library's own switch to it does; where the X server shows
// no such cursor, the desktop's own pointer over the window. Nothing where
// the library has no window to show it over.
void show_sprite_as_pointer();

// Before the library makes its window: the class (both parts of
// WM_CLASS) that it gives it.
void set_window_class(const char* name);

// Whether the pointer is over the library's window, as the library last
// saw it.
bool pointer_over_window();
// Puts the library's pointer at (x, y) of its window at once, as the real
// one will be there: the library then finds the real one's move to there
// already made.
void place_pointer(int x, int y);

}  // namespace library_x
