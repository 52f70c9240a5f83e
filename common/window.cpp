#include "window.h"

#include "desktop.h"
#include "library_thread.h"
#include "library_x.h"
#include "pace.h"
#include "picture.h"
#include "sound.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>
#include <allegro.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace window {

namespace {

const char* game = "game";
std::string settings_file;
settings::Choice choice;        // what shows now
layout::Layout laid;          // how it shows
bool kept_mute = false;         // the mute to keep: the player's, not this run's --mute
bool warned_unsaved = false;    // one line for a choice that cannot be kept
bool opened = false;            // whether open() opened the window
bool scale_of_desktop = false;  // a first start: the window at the desktop's own scale
Taken (*take_picture)(BITMAP*, const std::vector<unsigned char>&) = nullptr;  // hand_pictures_to()
// The game's bitmaps that the last picture handed on (hand_pictures_to()),
// and the last shown on the window, came from: what a game knows of the
// rows that changed since its last picture (show(drawn, changed)) holds
// for each only where its last picture came from the same.
const BITMAP* handed_from = nullptr;
const BITMAP* shown_from = nullptr;

bool arrow_wanted = false;      // the game shows the library's arrow over its window

// What the player asked for with the keys, taken by keep_up().
std::atomic<int> asked{static_cast<int>(layout::Ask::nothing)};

bool direct() { return picture::drawn() == nullptr; }

using library_x::display;
using library_x::top;

// The property `name` of the window `of` (the root window where None), as
// `count` longs or more; false where it is not there.
bool longs_of(Window of, const char* name, int count, long* values) {
    bool found = false;
    const library_x::Locked locked;
    if (display()) {
        const Atom property = XInternAtom(display(), name, True);
        Atom type;
        int format;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (property != None &&
            XGetWindowProperty(display(), of != None ? of : DefaultRootWindow(display()), property, 0, count,
                               False, AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
            data && format == 32 && items >= static_cast<unsigned long>(count)) {
            for (int i = 0; i < count; ++i) values[i] = reinterpret_cast<long*>(data)[i];
            found = true;
        }
        if (data) XFree(data);
    }
    return found;
}
bool root_longs(const char* name, int count, long* values) { return longs_of(None, name, count, values); }

// The whole X screen, from its top left.
layout::Monitor screen_size() {
    layout::Monitor a;
    if (get_desktop_resolution(&a.width, &a.height) != 0) a = {};
    return a;
}

// The monitors, as the X server lists them: RandR's (1.5 on), else
// Xinerama's screens, else the whole screen as one.
std::vector<layout::Monitor> monitors() {
    std::vector<layout::Monitor> list;
    if (const library_x::Locked locked; Display* d = display()) {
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
    if (list.empty()) {
        const layout::Monitor s = screen_size();
        if (s.width > 0 && s.height > 0) list.push_back({0, 0, s.width, s.height});
    }
    return list;
}

// The monitor that the game is on: the one that holds most of its window,
// or, before it has one, the one with the pointer. None (0x0) where no
// screen is known.
layout::Monitor this_monitor() {
    const std::vector<layout::Monitor> list = monitors();
    if (list.empty()) return {};
    int x = 0, y = 0;
    bool have_window = false, have_pointer = false;
    if (const library_x::Locked locked; Display* d = display()) {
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
    if (have_window) return list[layout::monitor_of_window(list, x, y, laid.width, laid.height)];
    if (have_pointer) return list[layout::monitor_at(list, x, y)];
    return list.front();
}

// The part of the game's monitor that a window manager leaves to windows
// (its work area there, without panels and docks); the monitor where it
// tells none.
layout::Monitor work_area() {
    const layout::Monitor m = this_monitor();
    long values[4];
    if (root_longs("_NET_WORKAREA", 4, values) && values[2] > 0 && values[3] > 0)
        return layout::on_monitor({static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                           static_cast<int>(values[3])},
                          m);
    return m;
}

// Moves a window that has grown past the work area's right or bottom edge
// back into it, with its frame, as far as it fits: a window keeps its top
// left corner when it grows.
void keep_in_work_area() {
    const layout::Monitor area = work_area();
    if (area.width <= 0) return;
    long frame[4] = {0, 0, 0, 0};  // left, right, top, bottom
    longs_of(top(), "_NET_FRAME_EXTENTS", 4, frame);
    const library_x::Locked locked;
    if (display() && top() != None) {
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(display(), top(), DefaultRootWindow(display()), 0, 0, &x, &y, &child);
        const int outer_w = laid.width + static_cast<int>(frame[0] + frame[1]);
        const int outer_h = laid.height + static_cast<int>(frame[2] + frame[3]);
        const int left = x - static_cast<int>(frame[0]), top_edge = y - static_cast<int>(frame[2]);
        const int to_left = std::max(area.x, std::min(left, area.x + area.width - outer_w));
        const int to_top = std::max(area.y, std::min(top_edge, area.y + area.height - outer_h));
        if (to_left != left || to_top != top_edge) {
            XMoveWindow(display(), top(), to_left, to_top);
            XFlush(display());
        }
    }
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
    const library_x::Locked locked;
    if (display() && top() != None) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = top();
        e.xclient.message_type = XInternAtom(display(), "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = on ? 1 : 0;  // _NET_WM_STATE_ADD, _NET_WM_STATE_REMOVE
        e.xclient.data.l[1] = static_cast<long>(XInternAtom(display(), "_NET_WM_STATE_FULLSCREEN", False));
        e.xclient.data.l[3] = 1;  // a normal application
        XSendEvent(display(), DefaultRootWindow(display()), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(display());
    }
}

// The full-screen state on the window itself, which a window manager reads
// when the window maps: it may map before the manager takes a message.
void mark_full_screen(bool on) {
    const library_x::Locked locked;
    if (display() && top() != None) {
        const Atom state = XInternAtom(display(), "_NET_WM_STATE", False);
        if (on) {
            const Atom full = XInternAtom(display(), "_NET_WM_STATE_FULLSCREEN", False);
            XChangeProperty(display(), top(), state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&full), 1);
        } else {
            XDeleteProperty(display(), top(), state);
        }
        XFlush(display());
    }
}

// Waits, a second at most, until the window manager has taken the window
// in (it then gives the window its WM_STATE): a message about a window it
// has not taken in yet is lost.
void wait_managed() {
    for (int tries = 0; tries < 100; ++tries) {
        bool managed = false;
        if (const library_x::Locked locked; display() && top() != None) {
            const Atom wm_state = XInternAtom(display(), "WM_STATE", True);
            Atom type = None;
            int format;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (wm_state != None)
                XGetWindowProperty(display(), top(), wm_state, 0, 2, False, AnyPropertyType, &type,
                                   &format, &items, &after, &data);
            managed = type != None && items > 0;
            if (data) XFree(data);
        }
        if (managed) return;
        rest(10);
    }
}

// Puts the window's top left at (x, y) of the screen: where no window
// manager answers, a window of a monitor's size there is the full screen.
void move_to(int x, int y) {
    const library_x::Locked locked;
    if (display() && top() != None) {
        XMoveWindow(display(), top(), x, y);
        XFlush(display());
    }
}

// The largest scale that fits the work area now.
int largest_window_scale() {
    const layout::Monitor area = work_area();
    return layout::windowed(settings::max_scale, area.width, area.height).scale;
}

// Before the library makes a new window in place of this one: the library's
// thread helps make the new one, and a
// window manager takes the old one off the full screen.
void leave_window() {
    library_thread::let_go();
    if (choice.fullscreen && window_manager()) ask_full_screen(false);
}

// The library's arrow as the X server's own pointer over the window (an
// ARGB cursor, made by the library from its sprite): the X server moves it,
// and the game neither wakes nor sends a pixel for a move. (The library's
// show_mouse() would draw the arrow itself, from a timer of its own a
// hundred times a second; and its switch to the X server's, enable_hardware_
// cursor(), first moves the real pointer into the window, wherever it is.)
void show_arrow() {
    if (arrow_wanted) library_x::show_sprite_as_pointer();
}

// Opens the window for `c` with the library; `say` tells of a scale that
// did not fit. 0 or set_gfx_mode()'s failure.
int open_for(settings::Choice& c, bool say) {
    layout::Monitor full;  // the monitor that the full screen covers
    if (c.fullscreen) {
        full = this_monitor();
        if (full.width > 0 && full.height > 0) {
            // The library opens windows of up to 4096 pixels a side.
            laid = layout::full_screen(std::min(full.width, 4096), std::min(full.height, 4096));
        } else {
            c.fullscreen = false;  // no screen to cover: a window
        }
    }
    if (!c.fullscreen) {
        const layout::Monitor area = work_area();
        laid = layout::windowed(c.scale, area.width, area.height);
        if (laid.scale < c.scale && say)
            std::fprintf(stderr, "%s: a window at scale %d (%dx%d) does not fit the screen's work area (%dx%d): scale %d\n",
                         game, c.scale, 640 * c.scale, 480 * c.scale, area.width, area.height, laid.scale);
        c.scale = laid.scale;
    }
    const bool managed = window_manager();
    if (managed) mark_full_screen(c.fullscreen);
    const int status = set_gfx_mode(GFX_AUTODETECT_WINDOWED, laid.width, laid.height, 0, 0);
    if (status != 0) return status;
    desktop::window_opened();
    // The library starts anew following the pointer by its moves.
    library_thread::follow_pointer_as_is();
    show_arrow();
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
    // time, and the whole picture at every step (picture.h). A recording
    // takes its digest of it as the game drew it.
    return picture::make() ? 0 : -1;
}

// Keeps the player's choice for the next start; says once in a run where
// it cannot.
void keep(settings::Choice c) {
    c.mute = kept_mute;
    std::string warning;
    if (!settings::save(settings_file, c, warning) && !warned_unsaved) {
        std::fprintf(stderr, "%s: %s\n", game, warning.c_str());
        warned_unsaved = true;
    }
}

// Whether the window has the keyboard.
bool has_keyboard() {
    const library_x::Locked locked;
    if (!display() || top() == None) return false;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display(), &focus, &revert);
    return focus == top() || focus == library_x::window();
}

// A window manager gives the keyboard to a window that it takes in. A
// compositor's, for XWayland, now and then misses a window that it is
// given, a program's first or one that a switch maps again (the library
// maps the same window anew at each switch): when the window's first
// picture reaches the compositor before the window manager's word that the
// window is one of its own, it neither shows the window nor gives it the
// keyboard, and XWayland sends it no picture again. The game would play on
// unseen, deaf to the keys. So a program's first window, where a window
// manager is there, and a window that had the keyboard before a switch are
// watched for a while; where the keyboard has not come, the window is
// opened again, twice at most.
using Clock = std::chrono::steady_clock;
constexpr auto watch_for = std::chrono::milliseconds(1000);
constexpr int most_again = 2;
Clock::time_point watch_until{};  // the end of the watch; none where {}
int switched_again = 0;

// Whether a switch made now is to be watched: a window manager gave the
// window the keyboard.
bool to_watch() { return window_manager() && has_keyboard(); }

// After a new window: the watch, where `watch` (for a switch, to_watch()
// before it).
void watch_new_window(bool watch) {
    watch_until = watch ? Clock::now() + watch_for : Clock::time_point{};
    switched_again = 0;
}

void on_key(int scancode) {
    key_event(scancode);
    pace::player_acted();
    // The loop makes the switch between its passes, in a replay too.
    if (switch_asked()) pace::interrupt();
}

}  // namespace

void prepare(const char* name, const settings::Command& command) {
    game = name;
    settings_file = settings::file_for(name);
    std::string warning;
    bool kept = false;
    const settings::Choice remembered = settings::load(settings_file, warning, &kept);
    if (!warning.empty()) std::fprintf(stderr, "%s: %s\n", name, warning.c_str());
    // A game that the hall of fame plays back shows in its window as it is.
    if (!opened) {
        choice = settings::for_this_run(remembered, command);
        kept_mute = remembered.mute;
        scale_of_desktop = !kept && !command.scale;
    }
    take_picture = nullptr;
}

void hand_pictures_to(Taken (*taker)(BITMAP* drawn, const std::vector<unsigned char>& changed)) {
    take_picture = taker;
    handed_from = nullptr;
}

bool starts_muted() { return choice.mute; }

int open() {
    if (desktop::displayless()) {
        // No window: the picture alone (made anew for each replay, where
        // one process replays many: the fuzzer's).
        picture::drop();
        return picture::make(true) ? 0 : -1;
    }
    if (opened && bitmap_color_depth(screen) == get_color_depth()) {
        // The window that the hall of fame opened, for a game it plays back.
        picture::blank();
        return 0;
    }
    // The program's first window is watched where a window manager is
    // there to give it the keyboard.
    bool watch = window_manager();
    if (opened) {
        // A game played back at another depth than the window's: a new
        // window, as a switch makes one.
        watch = to_watch();
        leave_window();
        picture::drop();
    }
    if (scale_of_desktop && !opened) {
        // As large as the desktop shows everything else, where it fits.
        std::string text;
        if (const library_x::Locked locked; display())
            if (const char* resources = XResourceManagerString(display())) text = resources;
        const int wanted = settings::desktop_scale(text, std::getenv("GDK_SCALE"), std::getenv("QT_SCALE_FACTOR"));
        choice.scale = std::min(wanted, largest_window_scale());
    }
    if (const int status = open_for(choice, true); status != 0) return status;
    watch_new_window(watch);
    if (install_keyboard() != 0) return -1;
    watch_keys();
    opened = true;
    return 0;
}

BITMAP* canvas() { return direct() ? screen : picture::drawn(); }

namespace {

void show_from(BITMAP* source, BITMAP* drawn, const std::vector<unsigned char>& changed) {
    if (direct() && drawn != screen) {
        blit(drawn, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        drawn = screen;
    }
    static const std::vector<unsigned char> any;
    const bool handed_same = handed_from == source, shown_same = shown_from == source;
    handed_from = take_picture ? source : nullptr;
    shown_from = nullptr;
    const Taken taken = take_picture ? take_picture(drawn, handed_same ? changed : any) : Taken{};
    if (!taken.shown || direct()) return;
    picture::present(laid, drawn, shown_same ? changed : any, taken.rows);
    shown_from = source;
}

}  // namespace

void show(BITMAP* drawn) { show_from(drawn, drawn, {}); }

void show(BITMAP* drawn, const std::vector<unsigned char>& changed) { show_from(drawn, drawn, changed); }

void show() { show(canvas()); }

void show(BITMAP* drawn, int rows, const std::vector<unsigned char>& changed) {
    BITMAP* on = canvas();
    rows = std::clamp(rows, 0, drawn->h);
    // The picture as it goes on: a bitmap of the rows of `drawn` but for
    // the top ones, which are the canvas's. It is read through its lines
    // alone, as the library reads a memory bitmap too. Gone however show()
    // ends: a replay ends by throwing from it.
    const auto destroy = [](BITMAP* b) { destroy_bitmap(b); };
    const std::unique_ptr<BITMAP, decltype(destroy)> both(
        direct() ? nullptr : create_sub_bitmap(drawn, 0, 0, drawn->w, drawn->h), destroy);
    if (!both) {
        // No window (the screen is the canvas), or no memory for it.
        blit(drawn, on, 0, rows, 0, rows, drawn->w, drawn->h - rows);
        show(on);
        return;
    }
    for (int y = 0; y < rows; ++y) both->line[y] = on->line[y];
    // The top rows are written anew for every picture.
    std::vector<unsigned char> with_top = changed;
    if (!with_top.empty()) std::fill_n(with_top.begin(), std::min<std::size_t>(rows, with_top.size()), 1);
    show_from(drawn, both.get(), with_top);
}

void show_pointer() {
    arrow_wanted = true;
    show_arrow();
}

int width() { return direct() ? SCREEN_W : 640; }
int height() { return direct() ? SCREEN_H : 480; }

int pointer_x() { return direct() ? mouse_x : layout::to_game(mouse_x, laid.left, laid.scale, 640); }
int pointer_y() { return direct() ? mouse_y : layout::to_game(mouse_y, laid.top, laid.scale, 480); }

void key_event(int scancode) {
    if (scancode & 0x80) return;  // a release
    const bool ctrl = key[KEY_LCONTROL] || key[KEY_RCONTROL];
    const bool alt = key[KEY_ALT] || key[KEY_ALTGR];
    if (scancode == KEY_F11 || (alt && (scancode == KEY_ENTER || scancode == KEY_ENTER_PAD)))
        asked = static_cast<int>(layout::Ask::toggle_full_screen);
    else if (ctrl && (scancode == KEY_EQUALS || scancode == KEY_PLUS_PAD))
        asked = static_cast<int>(layout::Ask::larger);
    else if (ctrl && (scancode == KEY_MINUS || scancode == KEY_MINUS_PAD))
        asked = static_cast<int>(layout::Ask::smaller);
    else if (scancode == KEY_M && !ctrl && !alt)
        sound::toggle_mute();
}

void watch_keys() { keyboard_lowlevel_callback = on_key; }

bool switch_asked() { return asked != static_cast<int>(layout::Ask::nothing); }

namespace {

// Opens the window anew for `next` in place of the one that shows: the
// game's picture and the pointer's pixel go on in the new one.
void switch_to(settings::Choice next) {
    // The pointer's game pixel, where the pointer is over the window: it
    // stands on the same pixel of the new window.
    const bool pointer_in = library_x::pointer_over_window();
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
    picture::present_again(laid);
    if (pointer_in) {
        const int x = laid.left + pointer_at_x * laid.scale + laid.scale / 2;
        const int y = laid.top + pointer_at_y * laid.scale + laid.scale / 2;
        // The library's pointer at once, and the real one after it: the
        // library takes the real pointer's move as where it is, and finds
        // it there already. (position_mouse() would have the library follow
        // the next moves by their distance for a while, this one too.)
        library_x::place_pointer(x, y);
    }
}

// The switch made again for a window that the window manager did not take
// in; false where there is nothing to make.
bool switch_again_where_unseen() {
    if (watch_until == Clock::time_point{}) return false;
    if (has_keyboard()) {
        watch_until = {};
        return false;
    }
    if (Clock::now() < watch_until) return false;
    if (switched_again == most_again) {
        watch_until = {};
        return false;
    }
    ++switched_again;
    switch_to(choice);
    watch_until = Clock::now() + watch_for;
    return true;
}

}  // namespace

bool keep_up() {
    const auto ask = static_cast<layout::Ask>(asked.exchange(static_cast<int>(layout::Ask::nothing)));
    if (!opened) return false;
    if (bool muted = false; sound::took_mute_change(muted)) {
        kept_mute = muted;
        keep(choice);
    }
    if (ask != layout::Ask::nothing) {
        const bool resize = ask == layout::Ask::larger || ask == layout::Ask::smaller;
        const settings::Choice next =
            layout::asked_choice(choice, ask, resize && !choice.fullscreen ? largest_window_scale() : choice.scale);
        if (next != choice) {
            // Kept as soon as it is made: a program ended by a signal while
            // it switches still remembers it.
            keep(next);
            const bool had_keyboard = to_watch();
            switch_to(next);
            watch_new_window(had_keyboard);
            return true;
        }
    }
    return switch_again_where_unseen();
}

}  // namespace window
