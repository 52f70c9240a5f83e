#include "library_x.h"

#include <allegro.h>
#include <xalleg.h>

#include <sys/shm.h>

namespace library_x {

// The library's own, in none of its headers: whether it is drawing on its
// screen (and so leaves sending to whoever draws), and its sending of a
// part of its screen to the X server.
extern "C" {
extern int _xwin_in_gfx_call;
void _xwin_update_screen(int x, int y, int w, int h);
}

Display* display() { return _xwin.display; }
Window window() { return _xwin.display ? _xwin.window : None; }
Window top() {
    if (!_xwin.display) return None;
    return _xwin.wm_window != None ? _xwin.wm_window : _xwin.window;
}

Locked::Locked() { XLOCK(); }
Locked::~Locked() { XUNLOCK(); }

bool shows_on_x() { return screen && gfx_driver && gfx_driver->id == GFX_XWINDOWS && _xwin.display; }

bool shares_memory() { return _xwin.use_shm != 0; }

void send_part(int x, int y, int w, int h, bool shared) {
    const int was = _xwin.use_shm;
    if (!shared) _xwin.use_shm = 0;
    _xwin_update_screen(x, y, w, h);
    _xwin.use_shm = was;
}

Drawing::Drawing() { _xwin_in_gfx_call = 1; }
Drawing::~Drawing() { _xwin_in_gfx_call = 0; }

void let_shared_memory_go() {
#ifdef ALLEGRO_XWINDOWS_WITH_SHM
    Locked locked;
    if (_xwin.use_shm && _xwin.display) {
        // Once the server has attached the segment, it stays until both
        // sides have detached, which a process does by ending at the latest.
        XSync(_xwin.display, False);
        shmctl(_xwin.shminfo.shmid, IPC_RMID, nullptr);
    }
#endif
}

void show_sprite_as_pointer() {
    if (!gfx_driver || gfx_driver->id != GFX_XWINDOWS || !mouse_sprite) return;
    Locked locked;
    if (!_xwin.display || _xwin.window == None) return;
    // What the library's enable_hardware_cursor() sets, without its moving
    // the real pointer to where the library's stands.
    _xwin.hw_cursor_ok = 1;
    const bool shown = gfx_driver->set_mouse_sprite && gfx_driver->show_mouse &&
                       gfx_driver->set_mouse_sprite(mouse_sprite, mouse_x_focus, mouse_y_focus) == 0 &&
                       gfx_driver->show_mouse(screen, mouse_x, mouse_y) == 0;
    if (!shown) XUndefineCursor(_xwin.display, _xwin.window);
    XFlush(_xwin.display);
}

void set_window_class(const char* name) { xwin_set_window_name(name, name); }

bool pointer_over_window() { return _mouse_on != 0; }

void place_pointer(int x, int y) {
    Locked locked;
    _mouse_x = x;
    _mouse_y = y;
    mouse_x = x;
    mouse_y = y;
    if (_xwin.display && _xwin.window != None) {
        XWarpPointer(_xwin.display, None, _xwin.window, 0, 0, 0, 0, x, y);
        XFlush(_xwin.display);
    }
}

}  // namespace library_x
