#include "library_thread.h"

#include <X11/Xlib.h>
#include <allegro.h>
#include <allegro/internal/aintern.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <cstdlib>

// The library's own, in none of its headers: whether its pointer ranges over
// the whole of a screen larger than the window, scrolled with it.
extern "C" int _xwin_mouse_extended_range;

namespace library_thread {

namespace {

bool held = false;

// Whether an event is one of the two that come often, and that the loop
// handles as a round of the thread would: a move of the pointer (followed
// as it is) or a message to the window (the close button, or one of the
// program's own, which the library leaves aside).
bool comes_often(const XEvent& event) {
    if (event.type == MotionNotify) return !_xwin.mouse_warped && _xwin_mouse_interrupt;
    return event.type == ClientMessage;
}

void handle_often(const XEvent& event) {
    if (event.type == MotionNotify) {
        // Where the pointer is, the buttons as they were.
        const int dx = event.xmotion.x - (_mouse_x - (_xwin_mouse_extended_range ? _xwin.scroll_x : 0));
        const int dy = event.xmotion.y - (_mouse_y - (_xwin_mouse_extended_range ? _xwin.scroll_y : 0));
        if (dx != 0 || dy != 0) (*_xwin_mouse_interrupt)(dx, dy, 0, 0, _mouse_b);
        return;
    }
    static const Atom close = XInternAtom(_xwin.display, "WM_DELETE_WINDOW", False);
    if (static_cast<Atom>(event.xclient.data.l[0]) == close && _xwin.close_button_callback)
        _xwin.close_button_callback();
}

// Reads what came and handles what comes often at its front itself,
// without the round trip to the X server with which a round of the thread
// begins: the pointer moves a hundred times a second and more, a picture
// is followed by a message (window.cpp), and each round trip wakes the
// program once more and hands the processor to the X server. True where
// something else came after them, for the library to read.
bool handle_what_comes_often() {
    XLOCK();
    int queued = XEventsQueued(_xwin.display, QueuedAfterReading);
    for (; queued > 0; --queued) {
        XEvent event;
        XPeekEvent(_xwin.display, &event);
        if (!comes_often(event)) break;
        XNextEvent(_xwin.display, &event);
        handle_often(event);
    }
    XUNLOCK();
    return queued > 0;
}

}  // namespace

void let_go() {
    if (!held) return;
    held = false;
    _unix_bg_man->enable_interrupts();
}

void read_display() {
    if (!_xwin.display) return;
    // (Where the library reads the display its own way, it reads it all.)
    if (_xwin_input_handler || handle_what_comes_often()) _xwin_handle_input();
}

int hold() {
    if (!_xwin.display) return -1;
    if (!held) {
        _unix_bg_man->disable_interrupts();
        held = true;
        // The library waits for its thread when the program ends; this runs
        // before it.
        static const bool let_go_at_exit = std::atexit(let_go) == 0;
        (void)let_go_at_exit;
    }
    XLOCK();
    XFlush(_xwin.display);
    const int queued = XEventsQueued(_xwin.display, QueuedAlready);
    const int fd = ConnectionNumber(_xwin.display);
    XUNLOCK();
    if (queued > 0) read_display();
    return fd;
}

void read_pending() { read_display(); }

void follow_pointer_as_is() {
    XLOCK();
    if (_xwin.display) _xwin.mouse_warped = 0;
    XUNLOCK();
}

}  // namespace library_thread
