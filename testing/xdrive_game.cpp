// The scripted player's game: a program started in a display, its window
// found and read, and real input sent to it.
#include "xdrive_parts.h"

#include "desktop.h"
#include "watchdog.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <allegro.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>

namespace xdrive {

namespace {

// The shared-memory segments on the machine that the process `pid` made.
std::set<int> segments_made_by(int pid) {
    shm_info info;
    const int highest = shmctl(0, SHM_INFO, reinterpret_cast<shmid_ds*>(&info));
    std::set<int> made;
    for (int index = 0; index <= highest; ++index) {
        shmid_ds segment;
        const int id = shmctl(index, SHM_STAT, &segment);
        if (id >= 0 && segment.shm_cpid == pid) made.insert(id);
    }
    return made;
}

}  // namespace

struct Game::X {
    Display* dpy = nullptr;     // the display the program runs in
    Display* screen = nullptr;  // the one the player points on: dpy, or another
    Window window = 0;
    int origin_x = 0, origin_y = 0;  // the window's, on dpy
    Window cover = 0;
    // A point of the window, on the screen.
    int screen_x(int x) const;
    int screen_y(int y) const;
    std::pair<int, int> offset{0, 0};
};

int Game::X::screen_x(int x) const { return offset.first + origin_x + x; }
int Game::X::screen_y(int y) const { return offset.second + origin_y + y; }

Game::Game(const std::string& program, std::shared_ptr<VirtualDisplay> in, const Launch& launch)
    : display_(in ? std::move(in) : std::make_shared<VirtualDisplay>()), x_(std::make_unique<X>()),
      name_(std::filesystem::path(program).filename()), width_(launch.width), height_(launch.height) {
    Waiting waiting("the X server to take a new client, to start " + name_, x_request_limit);
    // Windows come and go while the tree is searched, a window manager's
    // among them: a request about one that is gone fails, and is taken as
    // failed, instead of ending the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const std::string& display = display_->name();
    x_->dpy = XOpenDisplay(display.c_str());
    if (!x_->dpy) throw std::runtime_error("cannot open X display " + display);
    const std::string& screen = display_->screen();
    x_->screen = screen == display ? x_->dpy : XOpenDisplay(screen.c_str());
    x_->offset = display_->origin();
    int event, error, major, minor;
    if (!x_->screen || !XTestQueryExtension(x_->screen, &event, &error, &major, &minor)) {
        if (x_->screen && x_->screen != x_->dpy) XCloseDisplay(x_->screen);
        XCloseDisplay(x_->dpy);
        throw std::runtime_error("the X display " + screen + " cannot be opened or has no XTEST extension");
    }
    // The library takes the first pointer motion it sees relative to where
    // the pointer stood and puts its own pointer in the middle of the window;
    // with the pointer in that middle from the start, the two agree. A
    // window that a window manager places gets it once it stands.
    if (launch.pointer) {
        XTestFakeMotionEvent(x_->screen, -1, x_->offset.first + launch.pointer->first,
                             x_->offset.second + launch.pointer->second, CurrentTime);
        XSync(x_->screen, False);
    } else if (!display_->managed()) {
        XTestFakeMotionEvent(x_->screen, -1, width_ / 2, height_ / 2, CurrentTime);
        XSync(x_->screen, False);
    }
    err_path_ = temp_file();
    out_path_ = temp_file();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    pid_ = spawn(argv, [&] {
        setpgid(0, 0);
        setenv("DISPLAY", display.c_str(), 1);
        for (const auto& [name, value] : launch.env) setenv(name.c_str(), value.c_str(), 1);
        redirect(2, err_path_.c_str(), O_WRONLY | O_TRUNC);
        redirect(1, out_path_.c_str(), O_WRONLY | O_TRUNC);
    });
    watch_process(pid_, name_);
    // Process IDs come round again: segments that an earlier process of the
    // same ID left behind are not this program's. It has made none yet, a
    // moment after the fork.
    others_segments_ = segments_made_by(pid_);
}

Game::~Game() {
    Waiting waiting(name_ + " to end when killed, and the harness to let go of its display", x_request_limit);
    forget_process(pid_);
    if (!exit_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (x_->screen && x_->screen != x_->dpy) {
        if (x_->cover) XDestroyWindow(x_->screen, x_->cover);
        XCloseDisplay(x_->screen);
    }
    if (x_->dpy) XCloseDisplay(x_->dpy);
    std::remove(err_path_.c_str());
    std::remove(out_path_.c_str());
}

bool Game::reap() {
    if (exit_) return true;
    int status = 0;
    rusage usage{};
    pid_t r = wait4(pid_, &status, WNOHANG, &usage);
    if (r != pid_) return false;
    exit_ = decode(status, read_file(err_path_), usage, read_file(out_path_));
    return true;
}

bool Game::running() { return !reap(); }

std::string Game::err() const { return read_file(err_path_); }

int Game::shared_memory_left() {
    int left = 0;
    for (int id : segments_made_by(pid_))
        if (!others_segments_.count(id)) ++left;
    return left;
}

bool Game::stopped() {
    // The state follows the name in parentheses, which may hold anything.
    const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
    const auto end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

std::optional<Exit> Game::wait_exit(Millis timeout) {
    Waiting waiting(name_ + " to end", beyond(timeout));
    auto deadline = Clock::now() + timeout;
    while (!reap()) {
        if (Clock::now() >= deadline) return std::nullopt;
        pause(10ms);
    }
    return exit_;
}

namespace {

// The window's class, "name/class", or "" when it has none.
std::string class_of(Display* dpy, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return "";
    std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return both;
}

// A mapped window of one of the games, told by its class, of `width` x
// `height`: the library makes the window before it gives it its size.
bool is_game_window(Display* dpy, Window w, int width, int height) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    if (a.map_state != IsViewable || a.width != width || a.height != height) return false;
    return class_of(dpy, w).rfind(desktop::class_prefix, 0) == 0;
}

// The first game window under `parent`, down to `depth` levels: the root
// window's children, and theirs, where a window manager put a frame around
// each; or 0.
Window find_game_window(Display* dpy, Window parent, int width, int height, int depth = 2) {
    Window root, up, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (XQueryTree(dpy, parent, &root, &up, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            if (is_game_window(dpy, children[i], width, height)) found = children[i];
        for (unsigned int i = 0; i < n && !found && depth > 1; ++i)
            found = find_game_window(dpy, children[i], width, height, depth - 1);
        if (children) XFree(children);
    }
    return found;
}

// Whether the program listens to the pointer yet, on the window or on one of
// its children: input sent before that would be lost.
bool listens_to_pointer(Display* dpy, Window w) {
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, w, &a) && (a.all_event_masks & PointerMotionMask)) return true;
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    bool found = false;
    if (XQueryTree(dpy, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) found = listens_to_pointer(dpy, children[i]);
        if (children) XFree(children);
    }
    return found;
}

}  // namespace

std::pair<int, int> Game::origin() const {
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(x_->dpy, x_->window, DefaultRootWindow(x_->dpy), 0, 0, &x, &y, &child);
    return {x, y};
}

bool Game::move_window(int x, int y) {
    // The window's top-level window: the one that a window manager would
    // have framed.
    Window top = x_->window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(x_->dpy, top, &root, &parent, &children, &count)) return false;
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        top = parent;
    }
    XMoveWindow(x_->dpy, top, x, y);
    XSync(x_->dpy, False);
    const auto deadline = Clock::now() + 5s;
    while (origin() != std::pair(x, y)) {
        if (Clock::now() >= deadline) return false;
        pause(20ms);
    }
    return settle(deadline);
}

bool Game::settle(Clock::time_point deadline, bool moves_itself) {
    std::tie(x_->origin_x, x_->origin_y) = origin();
    if (!display_->managed() && !moves_itself) return true;
    // Placed some time after it maps, or after it changed size: it stands
    // once it has held still for a moment.
    for (auto still = Clock::now(); Clock::now() - still < 300ms;) {
        if (Clock::now() >= deadline || !running()) return false;
        pause(30ms);
        const auto now = origin();
        if (now != std::pair{x_->origin_x, x_->origin_y}) {
            std::tie(x_->origin_x, x_->origin_y) = now;
            still = Clock::now();
        }
    }
    return true;
}

bool Game::wait_resized(int width, int height, Millis timeout) {
    Waiting waiting("the window of " + name_ + " to become " + std::to_string(width) + "x" + std::to_string(height),
                    beyond(timeout));
    const auto deadline = Clock::now() + timeout;
    if (!wait_for(
            [&] {
                XWindowAttributes a;
                return !running() || (XGetWindowAttributes(x_->dpy, x_->window, &a) && a.map_state == IsViewable &&
                                      a.width == width && a.height == height);
            },
            timeout) ||
        !running())
        return false;
    width_ = width;
    height_ = height;
    // A program that switches moves its window itself where no window
    // manager does, after the new size.
    return settle(deadline, true);
}

namespace {

// Whether `w` is `in` or lies inside it.
bool within(Display* dpy, Window w, Window in) {
    for (int depth = 0; w != None && depth < 16; ++depth) {
        if (w == in) return true;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return false;
        if (children) XFree(children);
        if (parent == root) return false;
        w = parent;
    }
    return false;
}

}  // namespace

bool Game::wait_keyboard(Millis timeout) {
    if (!display_->managed()) return true;
    Waiting waiting("the window of " + name_ + " to have the keyboard", beyond(timeout));
    return wait_for(
               [&] {
                   Window focus = None;
                   int revert;
                   XGetInputFocus(x_->dpy, &focus, &revert);
                   return !running() || (x_->window && focus != PointerRoot && within(x_->dpy, focus, x_->window));
               },
               timeout) &&
           running();
}

std::string Game::window_state() const {
    std::ostringstream out;
    XWindowAttributes a;
    if (!x_->window || !XGetWindowAttributes(x_->dpy, x_->window, &a)) return "no window";
    static const char* const map_states[] = {"unmapped", "unviewable", "viewable"};
    out << std::hex << "window 0x" << x_->window << std::dec << " " << a.width << "x" << a.height << " "
        << map_states[a.map_state];
    const Atom state = XInternAtom(x_->dpy, "_NET_WM_STATE", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    out << ", _NET_WM_STATE";
    if (XGetWindowProperty(x_->dpy, x_->window, state, 0, 16, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        type != None) {
        out << " [";
        for (unsigned long i = 0; i < n && format == 32; ++i) {
            char* name = XGetAtomName(x_->dpy, static_cast<Atom>(reinterpret_cast<long*>(data)[i]));
            out << (i ? " " : "") << (name ? name : "?");
            if (name) XFree(name);
        }
        out << "]";
    } else {
        out << " none";
    }
    if (data) XFree(data);
    Window focus = None;
    int revert;
    XGetInputFocus(x_->dpy, &focus, &revert);
    out << ", the keyboard on ";
    if (focus == PointerRoot)
        out << "the window under the pointer";
    else if (focus == None)
        out << "no window";
    else
        out << std::hex << "0x" << focus << std::dec << (within(x_->dpy, focus, x_->window) ? " (the game's)" : "");
    return out.str();
}

bool Game::wait_window(Millis timeout) {
    Waiting waiting("the window of " + name_ + " to show its first frame", beyond(timeout));
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (!running()) return false;
        if (!x_->window) x_->window = find_game_window(x_->dpy, DefaultRootWindow(x_->dpy), width_, height_);
        if (x_->window && listens_to_pointer(x_->dpy, x_->window)) {
            if (!settle(deadline)) return false;
            // The library takes its mouse and keyboard from events, and drops
            // those that come before the program installs them; every game
            // installs them before it draws its first frame, which is never
            // all black like the new window.
            const auto drawn = [](const Image& im) {
                return std::any_of(im.pixels.begin(), im.pixels.end(), [](const Rgb& c) { return c != Rgb{0, 0, 0}; });
            };
            if (!wait_until(drawn, std::chrono::duration_cast<Millis>(deadline - Clock::now()))) return false;
            // With no window manager, a program that places its window
            // itself (the full screen of a monitor) has placed it before
            // its first frame.
            if (!display_->managed()) std::tie(x_->origin_x, x_->origin_y) = origin();
            if (display_->managed()) {
                // The library follows the pointer by its moves, from the
                // middle of the window, and keeps its own pointer inside
                // the window: taken to the far corner and back to the near
                // one, the two pointers meet there; a few times over, in case
                // a move comes to the library merged with the next. Then to
                // the middle. A busy compositor may place the window only
                // after it seemed to stand (weston frames it at the top
                // left first, and moves it when it gets round to it): moved
                // meanwhile, it is let stand and met again where it went.
                for (;;) {
                    const auto placed = origin();
                    std::tie(x_->origin_x, x_->origin_y) = placed;
                    for (int round = 0; round < 3; ++round)
                        for (auto [x, y] : {std::pair{width_ - 1, height_ - 1}, std::pair{0, 0}}) {
                            move(x, y);
                            pause(100ms);
                        }
                    move(width_ / 2, height_ / 2);
                    pause(100ms);
                    if (origin() == placed) break;
                    if (!settle(deadline)) return false;
                }
            }
            return true;
        }
        pause(20ms);
    }
    return false;
}

void Game::move(int x, int y) {
    Waiting waiting(x_request("move the pointer"), x_request_limit);
    XTestFakeMotionEvent(x_->screen, -1, x_->screen_x(x), x_->screen_y(y), CurrentTime);
    XSync(x_->screen, False);
}

void Game::glide(int x, int y) {
    XTestFakeMotionEvent(x_->screen, -1, x_->screen_x(x), x_->screen_y(y), CurrentTime);
    XFlush(x_->screen);
}

void Game::press(Button b) {
    Waiting waiting(x_request("press a button"), x_request_limit);
    XTestFakeButtonEvent(x_->screen, static_cast<unsigned>(b), True, CurrentTime);
    XSync(x_->screen, False);
}

void Game::release(Button b) {
    Waiting waiting(x_request("release a button"), x_request_limit);
    XTestFakeButtonEvent(x_->screen, static_cast<unsigned>(b), False, CurrentTime);
    XSync(x_->screen, False);
}

void Game::click(Button b, Millis hold) {
    press(b);
    pause(hold);
    release(b);
}

static unsigned keycode(Display* dpy, const std::string& keysym) {
    KeySym sym = XStringToKeysym(keysym.c_str());
    if (sym == NoSymbol) throw std::invalid_argument("unknown keysym " + keysym);
    return XKeysymToKeycode(dpy, sym);
}

void Game::key_down(const std::string& keysym) {
    Waiting waiting(x_request("press " + keysym), x_request_limit);
    XTestFakeKeyEvent(x_->screen, keycode(x_->screen, keysym), True, CurrentTime);
    XSync(x_->screen, False);
}

void Game::key_up(const std::string& keysym) {
    Waiting waiting(x_request("release " + keysym), x_request_limit);
    XTestFakeKeyEvent(x_->screen, keycode(x_->screen, keysym), False, CurrentTime);
    XSync(x_->screen, False);
}

void Game::tap(const std::string& keysym, Millis hold) {
    key_down(keysym);
    pause(hold);
    key_up(keysym);
}

namespace {

// Sends the client message `type` about `window`, with the data `first`
// and the time now, to `to` with the event mask `mask`.
void send_message(Display* dpy, Window to, long mask, Window window, const char* type, long first) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, to, False, mask, &e);
    XSync(dpy, False);
}

}  // namespace

void Game::close_window() {
    Waiting waiting(x_request("ask the window to close"), x_request_limit);
    send_message(x_->dpy, x_->window, NoEventMask, x_->window, "WM_PROTOCOLS",
                 static_cast<long>(XInternAtom(x_->dpy, "WM_DELETE_WINDOW", False)));
}

bool Game::click_close_button() {
    Waiting waiting("the close button on the decoration of " + name_, beyond(10s));
    // The decoration can show some time after the window.
    const auto deadline = Clock::now() + 10s;
    while (!click_close_button_once()) {
        if (Clock::now() >= deadline || !running()) return false;
        pause(100ms);
    }
    return true;
}

bool Game::click_close_button_once() {
    // The decoration is the window's ancestor that is a child of the root.
    Window frame = x_->window, root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    while (XQueryTree(x_->dpy, frame, &root, &parent, &children, &n)) {
        if (children) XFree(children);
        if (parent == root || parent == 0) break;
        frame = parent;
    }
    if (frame == x_->window) return false;
    int frame_x = 0, frame_y = 0;
    Window child;
    XTranslateCoordinates(x_->dpy, frame, root, 0, 0, &frame_x, &frame_y, &child);
    // The title bar: the rows right above the window, over its width, as
    // the player sees them. The close button is its rightmost thing that
    // stands out from the bar's colour in its row.
    const int rows = std::min(20, x_->origin_y - frame_y);
    if (rows <= 0) return false;
    const Image bar = grab(x_->screen, DefaultRootWindow(x_->screen), x_->screen_x(0), x_->screen_y(-rows), width_, rows);
    if (bar.width != width_) return false;
    std::vector<bool> marked(bar.pixels.size());
    for (int y = 0; y < bar.height; ++y) {
        std::map<Rgb, int> seen;
        for (int x = 0; x < bar.width; ++x) ++seen[bar.at(x, y)];
        const Rgb background =
            std::max_element(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        for (int x = 0; x < bar.width; ++x) marked[y * bar.width + x] = !near(bar.at(x, y), background, 24);
    }
    auto column_marked = [&](int x) {
        for (int y = 0; y < bar.height; ++y)
            if (marked[y * bar.width + x]) return true;
        return false;
    };
    // The rightmost run of such columns, wide enough for a button: not the
    // shading at the end of the bar.
    int left = bar.width, right = bar.width;
    do {
        right = left - 1;
        while (right >= 0 && !column_marked(right)) --right;
        if (right < 0) return false;
        left = right;
        while (left > 0 && column_marked(left - 1)) --left;
    } while (right - left < 5);
    int top = bar.height, bottom = -1;
    for (int y = 0; y < bar.height; ++y)
        for (int x = left; x <= right; ++x)
            if (marked[y * bar.width + x]) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    const int x = (left + right) / 2, y = (top + bottom) / 2 - rows;
    // Over the button, then a click: a button acts on its release over it.
    move(x + 1, y);
    pause(50ms);
    move(x, y);
    pause(50ms);
    click(Button::left, 100ms);
    return true;
}

namespace {

// The window's ICCCM state (NormalState, IconicState), or -1.
long wm_state(Display* dpy, Window w) {
    const Atom property = XInternAtom(dpy, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(dpy, w, property, 0, 2, False, property, &type, &format, &n, &after, &data) == Success &&
        data && n >= 1 && format == 32)
        state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return state;
}

}  // namespace

bool Game::iconify() {
    Waiting waiting("the window manager to iconify the window of " + name_, beyond(10s));
    XIconifyWindow(x_->dpy, x_->window, DefaultScreen(x_->dpy));
    XSync(x_->dpy, False);
    return wait_for([&] { return wm_state(x_->dpy, x_->window) == IconicState; }, 10s);
}

bool Game::restore() {
    Waiting waiting("the window manager to restore the window of " + name_, beyond(10s));
    // As a task bar asks for a window: activate it (source 2, a pager).
    send_message(x_->dpy, DefaultRootWindow(x_->dpy), SubstructureRedirectMask | SubstructureNotifyMask, x_->window,
                 "_NET_ACTIVE_WINDOW", 2);
    return wait_for(
        [&] {
            XWindowAttributes a;
            return wm_state(x_->dpy, x_->window) == NormalState && XGetWindowAttributes(x_->dpy, x_->window, &a) &&
                   a.map_state == IsViewable;
        },
        10s);
}

bool Game::cover() {
    Waiting waiting("a window covering that of " + name_, beyond(10s));
    Display* dpy = x_->screen;
    const int screen = DefaultScreen(dpy);
    Visual* visual = DefaultVisual(dpy, screen);
    auto component = [](int value, unsigned long mask) {
        const Channel c = channel(mask);
        return (static_cast<unsigned long>(value) * c.max / 255) << c.shift;
    };
    const unsigned long pixel = component(cover_colour.r, visual->red_mask) |
                                component(cover_colour.g, visual->green_mask) |
                                component(cover_colour.b, visual->blue_mask);
    const int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
    x_->cover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, width, height, 0, pixel, pixel);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(dpy, x_->cover, &hints);
    XStoreName(dpy, x_->cover, "cover");
    XMapRaised(dpy, x_->cover);
    XSync(dpy, False);
    return wait_for(
        [&] {
            const Image seen = grab(dpy, DefaultRootWindow(dpy), x_->screen_x(0), x_->screen_y(0), width_, height_);
            return seen.count(0, 0, seen.width, seen.height, cover_colour, 2) == width_ * height_;
        },
        10s);
}

bool Game::uncover() {
    Waiting waiting("the window of " + name_ + " to show uncovered", beyond(10s));
    if (!x_->cover) return false;
    XDestroyWindow(x_->screen, x_->cover);
    XSync(x_->screen, False);
    x_->cover = 0;
    return wait_for(
        [&] {
            const Image seen =
                grab(x_->screen, DefaultRootWindow(x_->screen), x_->screen_x(0), x_->screen_y(0), width_, height_);
            return seen.width == width_ && seen.count(0, 0, seen.width, seen.height, cover_colour, 2) == 0;
        },
        10s);
}

bool Game::hold_until(Button b, const std::function<bool(const Image&)>& seen, Millis timeout, Image* last) {
    press(b);
    const bool ok = wait_until(seen, timeout, last);
    release(b);
    return ok;
}

bool Game::hold_key_until(const std::string& keysym, const std::function<bool(const Image&)>& seen,
                          Millis timeout, Image* last) {
    key_down(keysym);
    const bool ok = wait_until(seen, timeout, last);
    key_up(keysym);
    return ok;
}

bool Game::click_until(Button b, const std::function<bool()>& done, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (Millis hold = 80ms;; hold = std::min(hold * 2, Millis(1000))) {
        click(b, hold);
        if (done()) return true;
        if (Clock::now() >= deadline || !running()) return false;
    }
}

void Game::signal(int number) {
    if (!reap()) kill(pid_, number);
}

std::string Game::window_class() {
    Waiting waiting(x_request("read the window's class"), x_request_limit);
    return x_->window ? class_of(x_->dpy, x_->window) : "";
}

std::string Game::window_title() {
    Waiting waiting(x_request("read the window's title"), x_request_limit);
    if (!x_->window) return "";
    // As desktops read it: _NET_WM_NAME, in UTF-8, where it is set.
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* utf8 = nullptr;
    if (XGetWindowProperty(x_->dpy, x_->window, XInternAtom(x_->dpy, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(x_->dpy, "UTF8_STRING", False), &type, &format, &count, &left,
                           &utf8) == Success &&
        utf8) {
        std::string title(reinterpret_cast<const char*>(utf8), count);
        XFree(utf8);
        if (format == 8) return title;
    }
    char* name = nullptr;
    if (!XFetchName(x_->dpy, x_->window, &name) || !name) return "";
    std::string title = name;
    XFree(name);
    return title;
}

bool Game::window_shown() {
    Waiting waiting(x_request("look for a game window"), x_request_limit);
    return find_game_window(x_->dpy, DefaultRootWindow(x_->dpy), width_, height_) != 0;
}

bool Game::lose_display() {
    if (!x_->dpy) return false;
    if (x_->screen == x_->dpy) x_->screen = nullptr;
    XCloseDisplay(x_->dpy);
    x_->dpy = nullptr;
    return display_->stop();
}

std::optional<Game::Pointer> Game::pointer() {
    Waiting waiting(x_request("read the pointer over " + name_), x_request_limit);
    if (!x_->window) throw std::logic_error("pointer read before the window showed");
    int event, error;
    if (!XFixesQueryExtension(x_->dpy, &event, &error)) return std::nullopt;
    XFixesCursorImage* image = XFixesGetCursorImage(x_->dpy);
    if (!image) return std::nullopt;
    Pointer p;
    const auto [left, top] = origin();
    p.x = image->x - left;
    p.y = image->y - top;
    p.width = image->width;
    p.height = image->height;
    p.hot_x = image->xhot;
    p.hot_y = image->yhot;
    // Xlib hands each pixel as an unsigned long.
    for (int i = 0; i < p.width * p.height; ++i) p.argb.push_back(static_cast<std::uint32_t>(image->pixels[i]));
    XFree(image);
    return p;
}

Image Game::capture() { return capture(0, 0, width_, height_); }

Image Game::capture(int x, int y, int w, int h) {
    Waiting waiting(x_request("capture the window of " + name_), x_request_limit);
    if (!x_->window) throw std::logic_error("capture before the window showed");
    return grab(x_->dpy, x_->window, x, y, w, h);
}

bool Game::wait_until(const std::function<bool(const Image&)>& seen, Millis timeout, Image* last) {
    Waiting waiting("a picture of " + name_, beyond(timeout));
    auto deadline = Clock::now() + timeout;
    for (;;) {
        Image image = capture();
        bool ok = image.width > 0 && seen(image);
        if (last) *last = std::move(image);
        if (ok) return true;
        if (Clock::now() >= deadline || !running()) return false;
        pause(15ms);
    }
}

std::optional<Exit> replay_from(const std::string& program, const Kept& game) {
    Game replay(program, nullptr, {{"--replay", game.recording, "--from", std::to_string(game.from)}, {}});
    if (!replay.wait_window()) return std::nullopt;
    return replay.wait_exit(60s);
}

}  // namespace xdrive
