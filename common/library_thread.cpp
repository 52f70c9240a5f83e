#include "library_thread.h"

#include <X11/Xlib.h>
#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <cstdlib>

namespace library_thread {

namespace {

bool held = false;

}  // namespace

void let_go() {
    if (!held) return;
    held = false;
    _unix_bg_man->enable_interrupts();
}

void read_display() { _xwin_handle_input(); }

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

void read_pending() {
    if (!_xwin.display) return;
    XLOCK();
    const int queued = XEventsQueued(_xwin.display, QueuedAfterReading);
    XUNLOCK();
    if (queued > 0) read_display();
}

void follow_pointer_as_is() {
    XLOCK();
    if (_xwin.display) _xwin.mouse_warped = 0;
    XUNLOCK();
}

}  // namespace library_thread
