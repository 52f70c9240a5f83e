#include "window.h"

#include "desktop.h"
#include "library_thread.h"
#include "pace.h"
#include "best.h"
#include "recording.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <allegro.h>
#include <xalleg.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace window {

namespace {

const char* game = "game";
std::string settings_file;
settings::Choice choice;        // what shows now
Layout layout;                  // how it shows
BITMAP* picture = nullptr;      // the game's own picture, when not the screen
BITMAP* shown = nullptr;        // that picture as the window shows it now
bool show_whole = true;         // the window shows none of it yet (new, or switched)
bool sent_shared = false;       // a part has gone to the X server through shared memory
unsigned long read_mark = 0;    // the request after which the X server has read it
bool warned_unsaved = false;    // one line for a choice that cannot be kept
bool opened = false;            // whether open() opened the window
bool scale_of_desktop = false;  // a first start: the window at the desktop's own scale

// The arrow of show_pointer(), as the window shows it.
struct Arrow {
    bool wanted = false;        // the game shows one
    bool on = false;            // drawn on the screen now
    int x = 0, y = 0, w = 0, h = 0;  // where it stands: its top left, its size
    BITMAP* under = nullptr;    // the screen under it, as it was before
} arrow;

// What the player asked for with the keys, taken by keep_up().
std::atomic<int> asked{static_cast<int>(Ask::nothing)};

bool direct() { return picture == nullptr; }

// The window that the window manager manages: the library's top-level
// window, in which it draws into a child.
Window top() { return _xwin.wm_window != None ? _xwin.wm_window : _xwin.window; }

// The property `name` of the window `of` (the root window where None), as
// `count` longs or more; false where it is not there.
bool longs_of(Window of, const char* name, int count, long* values) {
    bool found = false;
    XLOCK();
    if (_xwin.display) {
        const Atom property = XInternAtom(_xwin.display, name, True);
        Atom type;
        int format;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (property != None &&
            XGetWindowProperty(_xwin.display, of != None ? of : DefaultRootWindow(_xwin.display), property, 0, count,
                               False, AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data && format == 32 && items >= static_cast<unsigned long>(count)) {
            for (int i = 0; i < count; ++i) values[i] = reinterpret_cast<long*>(data)[i];
            found = true;
        }
        if (data) XFree(data);
    }
    XUNLOCK();
    return found;
}
bool root_longs(const char* name, int count, long* values) { return longs_of(None, name, count, values); }

// The whole X screen, from its top left.
Monitor screen_size() {
    Monitor a;
    if (get_desktop_resolution(&a.width, &a.height) != 0) a = {};
    return a;
}

// The monitors, as the X server lists them: RandR's (1.5 on), else
// Xinerama's screens, else the whole screen as one.
std::vector<Monitor> monitors() {
    std::vector<Monitor> list;
    XLOCK();
    if (Display* d = _xwin.display) {
        const Window root = DefaultRootWindow(d);
        int event = 0, error = 0, major = 0, minor = 0;
        if (XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 5))) {
            int n = 0;
            if (XRRMonitorInfo* m = XRRGetMonitors(d, root, True, &n)) {
                for (int i = 0; i < n; ++i)
                    if (m[i].width > 0 && m[i].height > 0) list.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
                XRRFreeMonitors(m);
            }
        }
        if (list.empty() && XineramaQueryExtension(d, &event, &error) && XineramaIsActive(d)) {
            int n = 0;
            if (XineramaScreenInfo* screens = XineramaQueryScreens(d, &n)) {
                for (int i = 0; i < n; ++i)
                    if (screens[i].width > 0 && screens[i].height > 0)
                        list.push_back({screens[i].x_org, screens[i].y_org, screens[i].width, screens[i].height});
                XFree(screens);
            }
        }
    }
    XUNLOCK();
    if (list.empty()) {
        const Monitor s = screen_size();
        if (s.width > 0 && s.height > 0) list.push_back({0, 0, s.width, s.height});
    }
    return list;
}

// The monitor that the game is on: the one that holds most of its window,
// or, before it has one, the one with the pointer. None (0x0) where no
// screen is known.
Monitor this_monitor() {
    const std::vector<Monitor> list = monitors();
    if (list.empty()) return {};
    int x = 0, y = 0;
    bool have_window = false, have_pointer = false;
    XLOCK();
    if (Display* d = _xwin.display) {
        Window child;
        if (opened && top() != None)
            have_window = XTranslateCoordinates(d, top(), DefaultRootWindow(d), 0, 0, &x, &y, &child);
        if (!have_window) {
            Window root_back;
            int wx, wy;
            unsigned int mask;
            have_pointer = XQueryPointer(d, DefaultRootWindow(d), &root_back, &child, &x, &y, &wx, &wy, &mask);
        }
    }
    XUNLOCK();
    if (have_window) return list[monitor_of_window(list, x, y, layout.width, layout.height)];
    if (have_pointer) return list[monitor_at(list, x, y)];
    return list.front();
}

// The part of the game's monitor that a window manager leaves to windows
// (its work area there, without panels and docks); the monitor where it
// tells none.
Monitor work_area() {
    const Monitor m = this_monitor();
    long values[4];
    if (root_longs("_NET_WORKAREA", 4, values) && values[2] > 0 && values[3] > 0)
        return on_monitor({static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                           static_cast<int>(values[3])},
                          m);
    return m;
}

// Moves a window that has grown past the work area's right or bottom edge
// back into it, with its frame, as far as it fits: a window keeps its top
// left corner when it grows.
void keep_in_work_area() {
    const Monitor area = work_area();
    if (area.width <= 0) return;
    long frame[4] = {0, 0, 0, 0};  // left, right, top, bottom
    longs_of(top(), "_NET_FRAME_EXTENTS", 4, frame);
    XLOCK();
    if (_xwin.display && top() != None) {
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(_xwin.display, top(), DefaultRootWindow(_xwin.display), 0, 0, &x, &y, &child);
        const int outer_w = layout.width + static_cast<int>(frame[0] + frame[1]);
        const int outer_h = layout.height + static_cast<int>(frame[2] + frame[3]);
        const int left = x - static_cast<int>(frame[0]), top_edge = y - static_cast<int>(frame[2]);
        const int to_left = std::max(area.x, std::min(left, area.x + area.width - outer_w));
        const int to_top = std::max(area.y, std::min(top_edge, area.y + area.height - outer_h));
        if (to_left != left || to_top != top_edge) {
            XMoveWindow(_xwin.display, top(), to_left, to_top);
            XFlush(_xwin.display);
        }
    }
    XUNLOCK();
}

// Whether a window manager that follows the desktop's conventions (EWMH)
// runs: it then makes a window full screen when asked.
bool window_manager() {
    long check;
    return root_longs("_NET_SUPPORTING_WM_CHECK", 1, &check) && check != 0;
}

// Asks the window manager to put the window on the full screen or to take
// it off, as any desktop program asks.
void ask_full_screen(bool on) {
    XLOCK();
    if (_xwin.display && top() != None) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = top();
        e.xclient.message_type = XInternAtom(_xwin.display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
        e.xclient.data.l[1] = static_cast<long>(XInternAtom(_xwin.display, "_NET_WM_STATE_FULLSCREEN", False));
        e.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(_xwin.display, DefaultRootWindow(_xwin.display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(_xwin.display);
    }
    XUNLOCK();
}

// The full-screen state on the window itself, which a window manager reads
// when the window maps: it may map before the manager takes a message.
void mark_full_screen(bool on) {
    XLOCK();
    if (_xwin.display && top() != None) {
        const Atom state = XInternAtom(_xwin.display, "_NET_WM_STATE", False);
        if (on) {
            const Atom full = XInternAtom(_xwin.display, "_NET_WM_STATE_FULLSCREEN", False);
            XChangeProperty(_xwin.display, top(), state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&full), 1);
        } else {
            XDeleteProperty(_xwin.display, top(), state);
        }
        XFlush(_xwin.display);
    }
    XUNLOCK();
}

// Waits, a second at most, until the window manager has taken the window
// in (it then gives the window its WM_STATE): a message about a window it
// has not taken in yet is lost.
void wait_managed() {
    for (int tries = 0; tries < 100; ++tries) {
        bool managed = false;
        XLOCK();
        if (_xwin.display && top() != None) {
            const Atom wm_state = XInternAtom(_xwin.display, "WM_STATE", True);
            Atom type = None;
            int format;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (wm_state != None)
                XGetWindowProperty(_xwin.display, top(), wm_state, 0, 2, False, AnyPropertyType, &type,
                                   &format, &items, &after, &data);
            managed = type != None && items > 0;
            if (data) XFree(data);
        }
        XUNLOCK();
        if (managed) return;
        rest(10);
    }
}

// Puts the window's top left at (x, y) of the screen: where no window
// manager answers, a window of a monitor's size there is the full screen.
void move_to(int x, int y) {
    XLOCK();
    if (_xwin.display && top() != None) {
        XMoveWindow(_xwin.display, top(), x, y);
        XFlush(_xwin.display);
    }
    XUNLOCK();
}

// The largest scale that fits the work area now.
int largest_window_scale() {
    const Monitor area = work_area();
    return windowed(settings::max_scale, area.width, area.height).scale;
}

// Before the library makes a new window in place of this one: the arrow
// goes with the old one, the library's thread helps make the new one, and a
// window manager takes the old one off the full screen.
void leave_window() {
    arrow.on = false;
    library_thread::let_go();
    if (choice.fullscreen && window_manager()) ask_full_screen(false);
}

// Opens the window for `c` with the library; `say` tells of a scale that
// did not fit. 0 or set_gfx_mode()'s failure.
int open_for(settings::Choice& c, bool say) {
    Monitor full;  // the monitor that the full screen covers
    if (c.fullscreen) {
        full = this_monitor();
        if (full.width > 0 && full.height > 0) {
            // The library opens windows of up to 4096 pixels a side.
            layout = full_screen(std::min(full.width, 4096), std::min(full.height, 4096));
        } else {
            c.fullscreen = false;  // no screen to cover: a window
        }
    }
    if (!c.fullscreen) {
        const Monitor area = work_area();
        layout = windowed(c.scale, area.width, area.height);
        if (layout.scale < c.scale && say)
            std::fprintf(stderr, "%s: a window at scale %d (%dx%d) does not fit the screen's work area (%dx%d): scale %d\n",
                         game, c.scale, 640 * c.scale, 480 * c.scale, area.width, area.height, layout.scale);
        c.scale = layout.scale;
    }
    const bool managed = window_manager();
    if (managed) mark_full_screen(c.fullscreen);
    const int status = set_gfx_mode(GFX_AUTODETECT_WINDOWED, layout.width, layout.height, 0, 0);
    if (status != 0) return status;
    desktop::window_opened();
    // The library starts anew following the pointer by its moves.
    library_thread::follow_pointer_as_is();
    if (c.fullscreen) {
        clear_to_color(screen, makecol(0, 0, 0));
        if (managed) {
            wait_managed();
            // A window manager makes a window full screen on the monitor
            // that holds it: this one, where there are more.
            if (monitors().size() > 1) move_to(full.x, full.y);
            ask_full_screen(true);
        } else {
            move_to(full.x, full.y);
        }
    }
    // The game draws on a picture of its own at every size, scale 1 too:
    // drawn straight on the library's screen, every rectangle and every
    // line of it would go to the X server on its own, half a picture at a
    // time, and the whole picture at every step (present()). A recording
    // takes its digest of it as the game drew it.
    show_whole = true;
    sent_shared = false;
    if (!picture) {
        picture = create_bitmap(640, 480);
        shown = create_bitmap(640, 480);
        if (!picture || !shown) return -1;
        clear_to_color(picture, makecol(0, 0, 0));
    }
    return 0;
}

// Keeps the player's choice for the next start; says once in a run where
// it cannot.
void keep(const settings::Choice& c) {
    std::string warning;
    if (!settings::save(settings_file, c, warning) && !warned_unsaved) {
        std::fprintf(stderr, "%s: %s\n", game, warning.c_str());
        warned_unsaved = true;
    }
}

void on_key(int scancode) {
    key_event(scancode);
    pace::player_acted();
    // The loop makes the switch between its passes, in a replay too.
    if (switch_asked()) pace::interrupt();
}

}  // namespace

int prepare(const char* name, int argc, const char* const* argv) {
    game = name;
    const settings::Command command = settings::parse(argc, argv);
    // As the player started it: arcade-<game> where installed.
    std::string started_as = argc > 0 && argv[0] && *argv[0] ? argv[0] : name;
    started_as = started_as.substr(started_as.rfind('/') + 1);
    if (!command.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", name, command.error.c_str(), settings::usage(started_as, name).c_str());
        return 2;
    }
    if (command.help) {
        std::fputs(settings::usage(started_as, name).c_str(), stdout);
        return 0;
    }
    settings_file = settings::file_for(name);
    std::string warning;
    bool kept = false;
    const settings::Choice remembered = settings::load(settings_file, warning, &kept);
    if (!warning.empty()) std::fprintf(stderr, "%s: %s\n", name, warning.c_str());
    // A game that the hall of fame plays back shows in its window as it is.
    if (!opened) {
        choice = settings::for_this_run(remembered, command);
        scale_of_desktop = !kept && !command.scale;
    }
    if (const int status = recording::prepare(name, command); status >= 0) return status;
    // The hall of fame plays nothing to keep (hall.h).
    if (command.best) return -1;
    return best::prepare(name, command);
}

int open() {
    if (recording::headless()) {
        // No window: the picture alone (made anew for each replay, where
        // one process replays many: the fuzzer's).
        if (picture) destroy_bitmap(picture);
        picture = create_bitmap(640, 480);
        if (!picture) return -1;
        clear_to_color(picture, makecol(0, 0, 0));
        return 0;
    }
    if (opened && bitmap_color_depth(screen) == get_color_depth()) {
        // The window that the hall of fame opened, for a game it plays back.
        show_whole = true;
        clear_to_color(picture, makecol(0, 0, 0));
        return 0;
    }
    if (opened) {
        // A game played back at another depth than the window's: a new
        // window, as a switch makes one.
        leave_window();
        for (BITMAP** b : {&picture, &shown}) {
            destroy_bitmap(*b);
            *b = nullptr;
        }
    }
    if (scale_of_desktop && !opened) {
        // As large as the desktop shows everything else, where it fits.
        XLOCK();
        const char* resources = _xwin.display ? XResourceManagerString(_xwin.display) : nullptr;
        const std::string text = resources ? resources : "";
        XUNLOCK();
        const int wanted = settings::desktop_scale(text, std::getenv("GDK_SCALE"), std::getenv("QT_SCALE_FACTOR"));
        choice.scale = std::min(wanted, largest_window_scale());
    }
    if (const int status = open_for(choice, true); status != 0) return status;
    if (install_keyboard() != 0) return -1;
    watch_keys();
    // In a replay, closing the window ends it, in every game.
    if (recording::replaying()) desktop::end_on_close_button();
    opened = true;
    return 0;
}

BITMAP* canvas() { return direct() ? screen : picture; }

namespace {

// The library's own way to draw on its window's picture without sending
// each line to the X server as it is drawn, and to send a part of it.
extern "C" {
extern int _xwin_in_gfx_call;
void _xwin_update_screen(int x, int y, int w, int h);
}

bool on_x() { return !direct() && screen && shown && gfx_driver && gfx_driver->id == GFX_XWINDOWS && _xwin.display; }

// The arrow off the screen's memory, the picture under it put back.
void erase_arrow() {
    if (!arrow.on) return;
    blit(arrow.under, screen, 0, 0, arrow.x, arrow.y, arrow.w, arrow.h);
    arrow.on = false;
}

// The arrow onto the screen's memory where the pointer is over the window,
// as the library draws its own: the sprite's hot spot on the pointer.
void draw_arrow() {
    if (!arrow.wanted || !_mouse_on || !mouse_sprite) return;
    if (arrow.under && (arrow.under->w != mouse_sprite->w || arrow.under->h != mouse_sprite->h ||
                        bitmap_color_depth(arrow.under) != bitmap_color_depth(screen))) {
        destroy_bitmap(arrow.under);
        arrow.under = nullptr;
    }
    if (!arrow.under) arrow.under = create_bitmap(mouse_sprite->w, mouse_sprite->h);
    if (!arrow.under) return;
    arrow.x = mouse_x - mouse_x_focus;
    arrow.y = mouse_y - mouse_y_focus;
    arrow.w = mouse_sprite->w;
    arrow.h = mouse_sprite->h;
    blit(screen, arrow.under, arrow.x, arrow.y, 0, 0, arrow.w, arrow.h);
    draw_sprite(screen, mouse_sprite, arrow.x, arrow.y);
    arrow.on = true;
}

// The parts of the screen's memory that make one picture, to the X server.
// A single part that is not large goes as the pixels themselves, in one
// request that takes them along: nothing to wait for, and the next picture
// may change the memory at once. Several parts, or a large one, go through
// the memory shared with the X server, a small request each that the X
// server reads together, the pixels from the memory itself: the next
// picture then waits until it has (sent_shared). (Several parts as pixels
// reach the X server one after the other, and a look between two finds half
// a picture; so does a request larger than the X server takes, which goes
// as several.)
void send(const std::vector<Part>& parts) {
    if (parts.empty()) return;
    long most = XExtendedMaxRequestSize(_xwin.display);
    if (most == 0) most = XMaxRequestSize(_xwin.display);
    const long small = std::min(1L << 20, most * 4 - 1024);  // bytes; the sizes are in 4-byte units
    const Part& one = parts.front();
    const int shared = _xwin.use_shm;
    if (parts.size() == 1 && static_cast<long>(one.w) * one.h * 4 <= small) {
        _xwin.use_shm = 0;
        _xwin_update_screen(one.x, one.y, one.w, one.h);
        _xwin.use_shm = shared;
        return;
    }
    for (const Part& p : parts) _xwin_update_screen(p.x, p.y, p.w, p.h);
    if (!shared) return;
    sent_shared = true;
    // A message to the window itself, which the X server sends back once it
    // has come to it, and so has read the parts: what the program reads
    // from the display meanwhile (as the next step comes) then tells that
    // the memory may change, with no round trip of its own (present()).
    // The library's handling of the window's messages leaves it aside.
    XEvent mark{};
    mark.xclient.type = ClientMessage;
    mark.xclient.window = _xwin.window;
    mark.xclient.message_type = XInternAtom(_xwin.display, "_ARCADE_PICTURE_READ", False);
    mark.xclient.format = 32;
    XSendEvent(_xwin.display, _xwin.window, False, NoEventMask, &mark);
    read_mark = NextRequest(_xwin.display) - 1;
}

// Where the arrow stands, or stood, in the window.
void add_arrow(std::vector<Part>& to, const Arrow& a) {
    if (a.on) to.push_back({a.x, a.y, a.w, a.h});
}

// The one rectangle around two.
Part around(const Part& a, const Part& b) {
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

// The arrow moved to where the pointer is now, if it has moved: a few
// hundred pixels, sent as themselves. (The memory under the arrow may still
// go to the X server with the last picture, through the shared memory, and
// then shows the arrow a moment early.)
void follow_pointer() {
    if (!arrow.wanted || !on_x()) return;
    const bool on = _mouse_on && mouse_sprite;
    if (on == arrow.on && (!on || (mouse_x - mouse_x_focus == arrow.x && mouse_y - mouse_y_focus == arrow.y))) return;
    XLOCK();
    const Arrow was = arrow;
    _xwin_in_gfx_call = 1;
    erase_arrow();
    draw_arrow();
    _xwin_in_gfx_call = 0;
    // Where it was and where it is, in one request where that is small.
    std::vector<Part> sent;
    add_arrow(sent, was);
    add_arrow(sent, arrow);
    if (sent.size() == 2) {
        const Part both = around(sent[0], sent[1]);
        if (static_cast<long>(both.w) * both.h <= 64 * 1024) sent.assign(1, both);
    }
    send(sent);
    XFlush(_xwin.display);
    XUNLOCK();
}

// The picture onto the window. Drawn line by line onto the library's
// screen, an enlarged picture would go to the X server a line at a time,
// in as many requests as it has lines: a look at the window between two of
// them (the X server's own, for a redraw, a screenshot, a compositor) finds
// the top of one step over the bottom of the one before, and every picture
// costs its whole size, though between two steps only a few small things
// move. So the parts that changed since the picture shown last (compared
// exactly, pixel for pixel) are enlarged into the screen's memory alone,
// and then sent together, each in one request.
void present() {
    if (direct() || !screen) return;
    if (!on_x()) {
        enlarge(picture, screen, layout);
        return;
    }
    XLOCK();
    // The X server reads what comes through the memory that the library
    // shares with it when it comes to the request: it has read the last
    // picture before the memory changes (send()).
    if (sent_shared && LastKnownRequestProcessed(_xwin.display) < read_mark) XSync(_xwin.display, False);
    sent_shared = false;
    const std::vector<Part> parts = show_whole ? std::vector<Part>{{0, 0, 640, 480}} : changes(picture, shown);
    const int k = layout.scale;
    const Arrow was = arrow;
    _xwin_in_gfx_call = 1;
    erase_arrow();
    if (show_whole)
        enlarge(picture, screen, layout);
    else
        for (const Part& p : parts) enlarge_part(picture, screen, layout, p);
    draw_arrow();
    _xwin_in_gfx_call = 0;
    std::vector<Part> sent;
    if (show_whole)
        sent.push_back({0, 0, layout.width, layout.height});
    else
        for (const Part& p : parts) sent.push_back({layout.left + p.x * k, layout.top + p.y * k, p.w * k, p.h * k});
    const bool arrow_moved = was.on != arrow.on || was.x != arrow.x || was.y != arrow.y;
    if (!show_whole && arrow_moved) {
        add_arrow(sent, was);
        add_arrow(sent, arrow);
    }
    send(sent);
    for (const Part& p : parts) blit(picture, shown, p.x, p.y, p.x, p.y, p.w, p.h);
    show_whole = false;
    XFlush(_xwin.display);
    XUNLOCK();
}

}  // namespace

void show() {
    recording::picture(canvas());
    if (!recording::unseen()) present();
}

void show_pointer() {
    arrow.wanted = true;
    follow_pointer();
}

int width() { return direct() ? SCREEN_W : 640; }
int height() { return direct() ? SCREEN_H : 480; }

int pointer_x() { return direct() ? mouse_x : to_game(mouse_x, layout.left, layout.scale, 640); }
int pointer_y() { return direct() ? mouse_y : to_game(mouse_y, layout.top, layout.scale, 480); }

void key_event(int scancode) {
    if (scancode & 0x80) return;  // a release
    const bool ctrl = key[KEY_LCONTROL] || key[KEY_RCONTROL];
    const bool alt = key[KEY_ALT] || key[KEY_ALTGR];
    if (scancode == KEY_F11 || (alt && (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD)))
        asked = static_cast<int>(Ask::toggle_full_screen);
    else if (ctrl && (scancode == KEY_EQUALS || scancode == KEY_PLUS_PAD))
        asked = static_cast<int>(Ask::larger);
    else if (ctrl && (scancode == KEY_MINUS || scancode == KEY_MINUS_PAD))
        asked = static_cast<int>(Ask::smaller);
}

void watch_keys() { keyboard_lowlevel_callback = on_key; }

bool switch_asked() { return asked != static_cast<int>(Ask::nothing); }

settings::Choice asked_choice(const settings::Choice& now, Ask ask, int largest) {
    settings::Choice next = now;
    if (ask == Ask::toggle_full_screen)
        next.fullscreen = !now.fullscreen;
    else if (ask == Ask::larger && !now.fullscreen)
        next.scale = std::min(now.scale + 1, largest);
    else if (ask == Ask::smaller && !now.fullscreen)
        next.scale = std::max(now.scale - 1, 1);
    return next;
}

bool keep_up() {
    follow_pointer();
    const auto ask = static_cast<Ask>(asked.exchange(static_cast<int>(Ask::nothing)));
    if (ask == Ask::nothing || !opened) return false;
    const bool resize = ask == Ask::larger || ask == Ask::smaller;
    settings::Choice next = asked_choice(choice, ask, resize && !choice.fullscreen ? largest_window_scale() : choice.scale);
    if (next == choice) return false;
    // Kept as soon as it is made: a program ended by a signal while it
    // switches still remembers it.
    keep(next);

    // The pointer's game pixel, where the pointer is over the window: it
    // stands on the same pixel of the new window.
    const bool pointer_in = _mouse_on;
    const int pointer_at_x = pointer_x(), pointer_at_y = pointer_y();
    leave_window();

    settings::Choice was = choice;
    if (open_for(next, false) != 0) {
        if (open_for(was, false) != 0) {
            desktop::fail("cannot open its window again");
            std::exit(1);
        }
        next = was;
        keep(was);
    }
    choice = next;
    if (!choice.fullscreen && window_manager()) {
        wait_managed();
        keep_in_work_area();
    }
    // The game's picture outlives its window: shown whole in the new one.
    present();
    if (pointer_in) {
        const int x = layout.left + pointer_at_x * layout.scale + layout.scale / 2;
        const int y = layout.top + pointer_at_y * layout.scale + layout.scale / 2;
        // The library's pointer at once, and the real one after it: the
        // library takes the real pointer's move as where it is, and finds
        // it there already. (position_mouse() would have the library follow
        // the next moves by their distance for a while, this one too.)
        XLOCK();
        _mouse_x = x;
        _mouse_y = y;
        mouse_x = x;
        mouse_y = y;
        if (_xwin.display && _xwin.window != None) {
            XWarpPointer(_xwin.display, None, _xwin.window, 0, 0, 0, 0, x, y);
            XFlush(_xwin.display);
        }
        XUNLOCK();
    }
    follow_pointer();
    return true;
}

Layout windowed(int scale, int area_width, int area_height) {
    int k = std::clamp(scale, 1, settings::max_scale);
    if (area_width > 0 && area_height > 0)
        while (k > 1 && (640 * k > area_width || 480 * k > area_height)) --k;
    return {640 * k, 480 * k, k, 0, 0};
}

Layout full_screen(int width, int height) {
    const int k = std::clamp(std::min(width / 640, height / 480), 1, settings::max_scale);
    const int w = std::max(width, 640), h = std::max(height, 480);
    return {w, h, k, (w - 640 * k) / 2, (h - 480 * k) / 2};
}

int to_game(int at, int offset, int scale, int size) {
    const int from = at - offset;
    if (from < 0) return 0;
    return std::min(from / scale, size - 1);
}

void enlarge(BITMAP* from, BITMAP* to, const Layout& l) {
    const int black = makecol_depth(bitmap_color_depth(to), 0, 0, 0);
    const int right = l.left + 640 * l.scale, bottom = l.top + 480 * l.scale;
    // The black around the picture, where there is any.
    if (l.top > 0) rectfill(to, 0, 0, to->w - 1, l.top - 1, black);
    if (bottom < to->h) rectfill(to, 0, bottom, to->w - 1, to->h - 1, black);
    if (l.left > 0) rectfill(to, 0, l.top, l.left - 1, bottom - 1, black);
    if (right < to->w) rectfill(to, right, l.top, to->w - 1, bottom - 1, black);
    enlarge_part(from, to, l, {0, 0, 640, 480});
}

namespace {

// changes() for pixels of `bytes` bytes: a comparison of known size is a
// load and a compare, not a call. The picture is looked at in tiles of
// 16 x 16: the tiles in which something changed, side by side in a row of
// tiles, make a run; a run goes on down through the rows of tiles below
// that have one over the same tiles; and each such part is then narrowed
// to the pixels in it that changed. So changes far apart go as parts of
// their own, not as one part around them all, which on a large window
// would send most of the picture for a few particles and a crosshair.
template <int bytes>
std::vector<Part> changes_of(BITMAP* now, BITMAP* before) {
    constexpr int tile = 16;
    // More parts than this go as the one around them all: each part is a
    // request of its own.
    constexpr std::size_t most_parts = 64;
    const int w = now->w, h = now->h;
    const int cols = (w + tile - 1) / tile, rows = (h + tile - 1) / tile;
    const auto differ = [](const unsigned char* a, const unsigned char* b, int x) {
        return std::memcmp(a + x * bytes, b + x * bytes, bytes) != 0;
    };
    std::vector<unsigned char> dirty(static_cast<std::size_t>(cols) * rows, 0);
    bool any = false;
    for (int y = 0; y < h; ++y) {
        const unsigned char* a = now->line[y];
        const unsigned char* b = before->line[y];
        if (std::memcmp(a, b, static_cast<std::size_t>(w) * bytes) == 0) continue;
        for (int c = 0; c < cols; ++c) {
            const int x = c * tile, n = std::min(tile, w - x);
            if (std::memcmp(a + x * bytes, b + x * bytes, static_cast<std::size_t>(n) * bytes) != 0) {
                dirty[static_cast<std::size_t>(y / tile) * cols + c] = 1;
                any = true;
            }
        }
    }
    if (!any) return {};

    struct Run {
        int c0, c1, r0, r1;  // tiles, inclusive
    };
    std::vector<Run> open, done;
    for (int r = 0; r < rows; ++r) {
        std::vector<Run> next;
        for (int c = 0; c < cols;) {
            if (!dirty[static_cast<std::size_t>(r) * cols + c]) {
                ++c;
                continue;
            }
            int c1 = c;
            while (c1 + 1 < cols && dirty[static_cast<std::size_t>(r) * cols + c1 + 1]) ++c1;
            const auto above = std::find_if(open.begin(), open.end(), [&](const Run& o) { return o.c0 == c && o.c1 == c1; });
            if (above != open.end()) {
                next.push_back({c, c1, above->r0, r});
                open.erase(above);
            } else {
                next.push_back({c, c1, r, r});
            }
            c = c1 + 1;
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());

    std::vector<Part> parts;
    for (const Run& run : done) {
        const int x0 = run.c0 * tile, x1 = std::min((run.c1 + 1) * tile, w) - 1;
        const int y0 = run.r0 * tile, y1 = std::min((run.r1 + 1) * tile, h) - 1;
        int top = -1, bottom = -1, left = x1 + 1, right = x0 - 1;
        for (int y = y0; y <= y1; ++y) {
            const unsigned char* a = now->line[y];
            const unsigned char* b = before->line[y];
            int l = x0, r = x1;
            while (l <= x1 && !differ(a, b, l)) ++l;
            if (l > x1) continue;
            while (!differ(a, b, r)) --r;
            if (top < 0) top = y;
            bottom = y;
            left = std::min(left, l);
            right = std::max(right, r);
        }
        parts.push_back({left, top, right - left + 1, bottom - top + 1});
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    if (parts.size() > most_parts) {
        Part all = parts.front();
        for (const Part& p : parts) all = around(all, p);
        parts.assign(1, all);
    }
    return parts;
}

}  // namespace

std::vector<Part> changes(BITMAP* now, BITMAP* before) {
    switch ((bitmap_color_depth(now) + 7) / 8) {
        case 1: return changes_of<1>(now, before);
        case 2: return changes_of<2>(now, before);
        case 3: return changes_of<3>(now, before);
        default: return changes_of<4>(now, before);
    }
}

namespace {

// Each pixel of a part of `from` as a k x k square on `to`: the first line
// of a row's squares pixel by pixel, the others copied from it.
template <int bytes>
void enlarge_rows(BITMAP* from, BITMAP* to, const Layout& l, const Part& p) {
    const int k = l.scale;
    const std::size_t wide = static_cast<std::size_t>(p.w) * k * bytes;
    for (int y = p.y; y < p.y + p.h; ++y) {
        const unsigned char* at = from->line[y] + static_cast<std::size_t>(p.x) * bytes;
        unsigned char* first = nullptr;
        for (int i = 0; i < k; ++i) {
            auto* line = reinterpret_cast<unsigned char*>(bmp_write_line(to, l.top + y * k + i)) +
                         static_cast<std::size_t>(l.left + p.x * k) * bytes;
            if (first) {
                std::memcpy(line, first, wide);
                continue;
            }
            unsigned char* out = line;
            for (int x = 0; x < p.w; ++x, at += bytes)
                for (int j = 0; j < k; ++j, out += bytes) std::memcpy(out, at, bytes);
            first = line;
        }
    }
    bmp_unwrite_line(to);
}

}  // namespace

void enlarge_part(BITMAP* from, BITMAP* to, const Layout& l, const Part& p) {
    if (p.w <= 0 || p.h <= 0) return;
    switch ((bitmap_color_depth(from) + 7) / 8) {
        case 1: enlarge_rows<1>(from, to, l, p); break;
        case 2: enlarge_rows<2>(from, to, l, p); break;
        case 3: enlarge_rows<3>(from, to, l, p); break;
        default: enlarge_rows<4>(from, to, l, p); break;
    }
}

namespace {

// The pixels that two rectangles share.
long long shared(const Monitor& a, const Monitor& b) {
    const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::size_t monitor_of_window(const std::vector<Monitor>& monitors, int x, int y, int w, int h) {
    std::size_t best = 0;
    long long most = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (const long long n = shared(monitors[i], {x, y, w, h}); n > most) {
            most = n;
            best = i;
        }
    return most > 0 ? best : monitor_at(monitors, x + w / 2, y + h / 2);
}

std::size_t monitor_at(const std::vector<Monitor>& monitors, int x, int y) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return i;
    }
    return 0;
}

Monitor on_monitor(const Monitor& area, const Monitor& monitor) {
    const int left = std::max(area.x, monitor.x), top = std::max(area.y, monitor.y);
    const int right = std::min(area.x + area.width, monitor.x + monitor.width);
    const int bottom = std::min(area.y + area.height, monitor.y + monitor.height);
    if (right <= left || bottom <= top) return monitor;
    return {left, top, right - left, bottom - top};
}

}  // namespace window
