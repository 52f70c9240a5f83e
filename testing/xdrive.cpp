/*
 * Drives a game program under X for scripted tests: it starts an Xvfb server (unless
 * XDRIVE_DISPLAY names one), forks the program into it with stderr going to a temporary file, and
 * sends pointer and key input through XTEST. A Game opens its own X connection before it spawns
 * the program. wait_window then finds the game's 640x480 window among the root's children, waits
 * until something listens to the pointer on it, and waits for a frame that is not all black.
 * Input, capture and wait_until all rely on the window and origin that wait_window records. The
 * program's end is polled with wait4 in reap, which caches the decoded Exit so that later calls
 * keep seeing it.
 */
#include "xdrive.h"

#include "desktop.h"
#include "headless.h"
#include "pngwrite.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <allegro.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace xdrive {

using Clock = std::chrono::steady_clock;

void pause(Millis t) { std::this_thread::sleep_for(t); }

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    // Each channel is compared on its own, so (10,10,10) and (18,2,10) are near at the default
    // tolerance of 8: the differences are 8, 8 and 0.
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

int Image::count(int x, int y, int w, int h, const Rgb& colour, int tolerance) const {
    int n = 0;
    // The rectangle is clipped to the image, so parts outside it count nothing; with x=-5 and
    // w=10, only columns 0..4 are scanned.
    for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, width); ++i)
            if (near(at(i, j), colour, tolerance)) ++n;
    return n;
}

std::optional<std::pair<int, int>> Image::middle_of(const Rgb& colour, int tolerance, int top) const {
    // The centroid of all matching pixels from row `top` down, with integer division: matches at
    // (10,20) and (13,21) give (23/2, 41/2) = (11, 20). It need not be a matching pixel itself, as
    // with a ring.
    long sx = 0, sy = 0, n = 0;
    for (int y = std::max(top, 0); y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (near(at(x, y), colour, tolerance)) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n == 0) return std::nullopt;
    return std::pair{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

void save_png(const Image& image, const std::string& path) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    // Each pixel is narrowed to three bytes, row by row, the packed RGB layout handed to
    // pngwrite::write.
    for (const Rgb& c : image.pixels) rgb.insert(rgb.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
    pngwrite::write(path, image.width, image.height, rgb);
}

int text_width(const std::string& text) {
    // The headless setup runs first, since text_length measures with the library's global font.
    headless::install();
    return text_length(font, text.c_str());
}

bool shows_text(const Image& image, int x, int y, const std::string& text, const Rgb& colour,
                std::string* why, int tolerance) {
    // text_mismatch gets a test for whether a window pixel shows the colour; it gives back the
    // first pixel that is off, with `ink` telling whether that pixel should have shown it.
    auto off = headless::text_mismatch(x, y, text, image.width, image.height, [&](int px, int py) {
        return near(image.at(px, py), colour, tolerance);
    });
    // `why` is written only on a mismatch and only when given; on success it is left untouched.
    if (off && why) {
        std::ostringstream s;
        s << '"' << text << "\" at (" << x << ", " << y << "): pixel (" << off->x << ", " << off->y
          << ") is " << image.at(off->x, off->y) << ", should" << (off->ink ? " be " : " not be ") << colour;
        *why = s.str();
    }
    return !off;
}

namespace {

// Forks a child that ends with its parent; `in_child` runs in the child
// before exec and must only call async-signal-safe functions.
int spawn(const std::vector<std::string>& argv, const std::function<void()>& in_child) {
    // The pointers point into argv's strings, so argv must outlive execvp; the array ends in
    // nullptr, as execvp needs.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The parent's PID is taken before the fork, so the child can tell whether the parent died
    // before PR_SET_PDEATHSIG took hold: getppid then differs and the child leaves with 127.
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        in_child();
        // execvp searches PATH; if it fails, _exit(127) ends the child without running the
        // parent's exit handlers or flushing its copied stdio buffers.
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

std::string temp_file() {
    char name[] = "/tmp/xdrive-XXXXXX";
    // mkstemp fills in the X's and creates the file; only the name is kept, and the file stays
    // until the caller removes it.
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    close(fd);
    return name;
}

Exit decode(int status, const std::string& err, const rusage& usage) {
    Exit e;
    // ru_maxrss is reported in kilobytes on Linux. `status` keeps its default unless the child
    // exited normally.
    e.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
        e.core = WCOREDUMP(status);
    }
    e.err = err;
    return e;
}

void redirect(int fd, const char* path, int flags) {
    // When the open fails, fd keeps whatever it pointed at.
    int f = open(path, flags, 0600);
    if (f >= 0) {
        dup2(f, fd);
        close(f);
    }
}

}  // namespace

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string unused_display() {
    // Counts up from 199 to the first number with neither a socket nor a lock file: with only
    // /tmp/.X199-lock present, the result is ":200".
    for (int n = 199;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
}

VirtualDisplay::VirtualDisplay(int depth) {
    if (const char* given = std::getenv("XDRIVE_DISPLAY"); given && *given) {
        // With a given display no server is started, so server_pid_ stays -1 and stop() returns
        // false.
        name_ = given;
        return;
    }
    int fds[2];
    // With -displayfd, Xvfb picks the display itself and writes its number on this pipe.
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::string fd_text = std::to_string(fds[1]);
    server_pid_ = spawn({"Xvfb", "-displayfd", fd_text, "-screen", "0", "1024x768x" + std::to_string(depth),
                         "-nolisten", "tcp", "-noreset"},
                        [&] {
                            // The child keeps only the write end, which stays open across exec for
                            // Xvfb to write to; the child's stdout and stderr go to /dev/null.
                            close(fds[0]);
                            redirect(1, "/dev/null", O_WRONLY);
                            redirect(2, "/dev/null", O_WRONLY);
                        });
    // With the parent's write end closed, read returns 0 once Xvfb exits without writing, which
    // ends the loop below.
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        // Reads one byte at a time up to the newline: "199\n" yields "199". Each poll waits at
        // most 200 ms, so the 30 s deadline is checked regularly.
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    // No number means the deadline passed or Xvfb ended first; the server is killed and reaped
    // before throwing, so no child is left behind.
    if (number.empty()) {
        kill(server_pid_, SIGKILL);
        waitpid(server_pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() { stop(); }

bool VirtualDisplay::stop() {
    if (server_pid_ <= 0) return false;
    // SIGTERM, then a blocking wait. Setting the PID to -1 makes a second call, and the destructor
    // after stop(), return false.
    kill(server_pid_, SIGTERM);
    waitpid(server_pid_, nullptr, 0);
    server_pid_ = -1;
    return true;
}

std::optional<Exit> run(const std::string& program, const std::string& display, Millis timeout) {
    std::string err_path = temp_file();
    pid_t pid = spawn({program}, [&] {
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        // The child's stderr goes to a fresh temporary file, which is read back as Exit::err.
        redirect(2, err_path.c_str(), O_WRONLY | O_TRUNC);
    });
    auto deadline = Clock::now() + timeout;
    int status = 0;
    std::optional<Exit> result;
    for (;;) {
        rusage usage{};
        // Polls every 10 ms without blocking; wait4 also fills in the child's resource use for
        // peak_kib.
        pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) {
            result = decode(status, read_file(err_path), usage);
            break;
        }
        // On timeout the child is killed and reaped and `result` stays empty, so the caller gets
        // nullopt; the stderr file is removed in both cases.
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        pause(10ms);
    }
    std::remove(err_path.c_str());
    return result;
}

struct Game::X {
    // The harness's own connection; the game window, 0 until wait_window finds it; and the
    // window's top left in root coordinates, which move() adds to window coordinates.
    Display* dpy = nullptr;
    Window window = 0;
    int origin_x = 0, origin_y = 0;
};

Game::Game(const std::string& program, std::shared_ptr<VirtualDisplay> in)
    : display_(in ? std::move(in) : std::make_shared<VirtualDisplay>()), x_(std::make_unique<X>()) {
    const std::string& display = display_->name();
    // This connection is opened before the program starts, so the pointer can be placed first.
    x_->dpy = XOpenDisplay(display.c_str());
    if (!x_->dpy) throw std::runtime_error("cannot open X display " + display);
    int event, error, major, minor;
    if (!XTestQueryExtension(x_->dpy, &event, &error, &major, &minor)) {
        XCloseDisplay(x_->dpy);
        throw std::runtime_error("the X display " + display + " has no XTEST extension");
    }
    // The library takes the first pointer motion it sees relative to where
    // the pointer stood and puts its own pointer in the middle of the window;
    // with the pointer in that middle from the start, the two agree.
    XTestFakeMotionEvent(x_->dpy, -1, 320, 240, CurrentTime);
    // The sync makes the server apply the motion before the program is spawned.
    XSync(x_->dpy, False);
    err_path_ = temp_file();
    pid_ = spawn({program}, [&] {
        // The child leads a process group of its own, then gets the display and the stderr file.
        setpgid(0, 0);
        setenv("DISPLAY", display.c_str(), 1);
        redirect(2, err_path_.c_str(), O_WRONLY | O_TRUNC);
    });
}

Game::~Game() {
    // The program is killed only when no exit was recorded; waitpid then reaps it. dpy is null
    // after lose_display.
    if (!exit_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (x_->dpy) XCloseDisplay(x_->dpy);
    std::remove(err_path_.c_str());
}

bool Game::reap() {
    // Once the exit is cached, wait4 would find no child, so the cached state is returned.
    if (exit_) return true;
    int status = 0;
    rusage usage{};
    pid_t r = wait4(pid_, &status, WNOHANG, &usage);
    if (r != pid_) return false;
    exit_ = decode(status, read_file(err_path_), usage);
    return true;
}

bool Game::running() { return !reap(); }

bool Game::stopped() {
    // The state follows the name in parentheses, which may hold anything.
    const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
    const auto end = stat.rfind(')');
    // /proc/PID/stat reads "pid (name) S ...", and the name may contain ')': in "12 (a) b) T 1",
    // the last ')' is followed by a space and then T. Once the process is gone the file reads "",
    // giving false.
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

std::optional<Exit> Game::wait_exit(Millis timeout) {
    auto deadline = Clock::now() + timeout;
    while (!reap()) {
        if (Clock::now() >= deadline) return std::nullopt;
        pause(10ms);
    }
    // A second call after the program ended returns the same cached Exit at once.
    return exit_;
}

namespace {

// The window's class, "name/class", or "" when it has none.
std::string class_of(Display* dpy, Window w) {
    XClassHint hint{};
    // Either name may be missing; a missing one becomes "", so the result can be "/class".
    if (!XGetClassHint(dpy, w, &hint)) return "";
    std::string both = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
    return both;
}

// A mapped 640x480 window of one of the games, told by its class.
bool is_game_window(Display* dpy, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return false;
    // Only viewable windows of exactly 640x480 qualify.
    if (a.map_state != IsViewable || a.width != 640 || a.height != 480) return false;
    // rfind with position 0 tests whether the class starts with the prefix.
    return class_of(dpy, w).rfind(desktop::class_prefix, 0) == 0;
}

// The first game window among the root window's children, or 0.
Window find_game_window(Display* dpy) {
    Window root = DefaultRootWindow(dpy), parent, *children = nullptr, found = 0;
    unsigned int n = 0;
    if (XQueryTree(dpy, root, &root, &parent, &children, &n)) {
        // Only direct children of the root are checked, in the order XQueryTree lists them, which
        // is bottom-to-top stacking order.
        for (unsigned int i = 0; i < n && !found; ++i)
            if (is_game_window(dpy, children[i])) found = children[i];
        if (children) XFree(children);
    }
    return found;
}

// Whether the program listens to the pointer yet, on the window or on one of
// its children: input sent before that would be lost.
bool listens_to_pointer(Display* dpy, Window w) {
    XWindowAttributes a;
    // all_event_masks is the union of what every client selects on the window; the search goes
    // depth-first into children until one matches.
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

bool Game::wait_window(Millis timeout) {
    auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (!running()) return false;
        // The search repeats each round until a window is found; after that the found window is
        // kept.
        if (!x_->window) x_->window = find_game_window(x_->dpy);
        if (x_->window && listens_to_pointer(x_->dpy, x_->window)) {
            Window child;
            // The window's (0,0) in root coordinates becomes the origin that move() adds.
            XTranslateCoordinates(x_->dpy, x_->window, DefaultRootWindow(x_->dpy), 0, 0, &x_->origin_x,
                                  &x_->origin_y, &child);
            // The library takes its mouse and keyboard from events, and drops
            // those that come before the program installs them; every game
            // installs them before it draws its first frame, which is never
            // all black like the new window.
            const auto drawn = [](const Image& im) {
                return std::any_of(im.pixels.begin(), im.pixels.end(), [](const Rgb& c) { return c != Rgb{0, 0, 0}; });
            };
            // Only the time left until the shared deadline is given to wait_until.
            return wait_until(drawn, std::chrono::duration_cast<Millis>(deadline - Clock::now()));
        }
        pause(20ms);
    }
    return false;
}

void Game::move(int x, int y) {
    // Screen -1 is the current screen. With an origin of (0,0), move(320,240) puts the pointer at
    // root (320,240).
    XTestFakeMotionEvent(x_->dpy, -1, x_->origin_x + x, x_->origin_y + y, CurrentTime);
    XSync(x_->dpy, False);
}

void Game::press(Button b) {
    // Button's values 1..3 are used directly as X button numbers.
    XTestFakeButtonEvent(x_->dpy, static_cast<unsigned>(b), True, CurrentTime);
    XSync(x_->dpy, False);
}

void Game::release(Button b) {
    XTestFakeButtonEvent(x_->dpy, static_cast<unsigned>(b), False, CurrentTime);
    XSync(x_->dpy, False);
}

void Game::click(Button b, Millis hold) {
    press(b);
    pause(hold);
    release(b);
}

static unsigned keycode(Display* dpy, const std::string& keysym) {
    KeySym sym = XStringToKeysym(keysym.c_str());
    // Names that XStringToKeysym does not know throw; a keysym that no key produces becomes
    // keycode 0.
    if (sym == NoSymbol) throw std::invalid_argument("unknown keysym " + keysym);
    return XKeysymToKeycode(dpy, sym);
}

void Game::key_down(const std::string& keysym) {
    XTestFakeKeyEvent(x_->dpy, keycode(x_->dpy, keysym), True, CurrentTime);
    XSync(x_->dpy, False);
}

void Game::key_up(const std::string& keysym) {
    XTestFakeKeyEvent(x_->dpy, keycode(x_->dpy, keysym), False, CurrentTime);
    XSync(x_->dpy, False);
}

void Game::tap(const std::string& keysym, Millis hold) {
    key_down(keysym);
    pause(hold);
    key_up(keysym);
}

void Game::close_window() {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = x_->window;
    // The same WM_PROTOCOLS/WM_DELETE_WINDOW client message that a window manager sends, delivered
    // directly to the game window with an empty event mask.
    e.xclient.message_type = XInternAtom(x_->dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x_->dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(x_->dpy, x_->window, False, NoEventMask, &e);
    XSync(x_->dpy, False);
}

bool Game::hold_until(Button b, const std::function<bool(const Image&)>& seen, Millis timeout, Image* last) {
    press(b);
    const bool ok = wait_until(seen, timeout, last);
    // The button is released whether or not `seen` held in time.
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
    // Holds grow 80, 160, 320, 640 ms and then stay at 1000. The deadline is checked only after a
    // click, so even a zero timeout clicks once.
    for (Millis hold = 80ms;; hold = std::min(hold * 2, Millis(1000))) {
        click(b, hold);
        if (done()) return true;
        if (Clock::now() >= deadline || !running()) return false;
    }
}

void Game::signal(int number) {
    // Nothing is sent once the program has been reaped, so a later process that reuses the PID is
    // never signalled.
    if (!reap()) kill(pid_, number);
}

std::string Game::window_class() { return x_->window ? class_of(x_->dpy, x_->window) : ""; }

std::string Game::window_title() {
    char* name = nullptr;
    if (!x_->window || !XFetchName(x_->dpy, x_->window, &name) || !name) return "";
    std::string title = name;
    XFree(name);
    return title;
}

bool Game::window_shown() { return find_game_window(x_->dpy) != 0; }

bool Game::lose_display() {
    if (!x_->dpy) return false;
    // The connection closes even when stop() returns false for a given display.
    XCloseDisplay(x_->dpy);
    x_->dpy = nullptr;
    return display_->stop();
}

Image Game::capture() { return capture(0, 0, 640, 480); }

Image Game::capture(int x, int y, int w, int h) {
    Image image;
    // A capture is possible only after wait_window has found the window.
    if (!x_->window) throw std::logic_error("capture before the window showed");
    // The window can vanish between two calls when the program ends.
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* xi = XGetImage(x_->dpy, x_->window, x, y, w, h, AllPlanes, ZPixmap);
    XSync(x_->dpy, False);
    XSetErrorHandler(old);
    // An image of width 0 means the window could not be read; wait_until and Shots::take check for
    // it.
    if (!xi) return image;
    image.width = xi->width;
    image.height = xi->height;
    image.pixels.resize(image.width * image.height);
    // Shifts the mask down to its lowest set bit and scales to 0..255: a red mask of 0xF800 gives
    // a shift of 11 and a mask of 31, so a value of 16 becomes 16*255/31 = 131.
    auto part = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        unsigned long v = (pixel >> shift) & mask;
        return mask ? static_cast<int>(v * 255 / mask) : 0;
    };
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            unsigned long p = XGetPixel(xi, column, row);
            image.pixels[row * image.width + column] = {part(p, xi->red_mask), part(p, xi->green_mask),
                                                        part(p, xi->blue_mask)};
        }
    XDestroyImage(xi);
    return image;
}

bool Game::wait_until(const std::function<bool(const Image&)>& seen, Millis timeout, Image* last) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
        // Each round takes the whole window; `last` gets every picture, including a failed or
        // empty one.
        Image image = capture();
        bool ok = image.width > 0 && seen(image);
        if (last) *last = std::move(image);
        if (ok) return true;
        // The deadline is checked after a look, so at least one capture is always tested.
        if (Clock::now() >= deadline || !running()) return false;
        pause(15ms);
    }
}

Shots::Shots(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

std::string Shots::take(Game& game, const std::string& name) {
    char number[8];
    // Numbers follow the count of saved shots, 01, 02 and so on, so a failed capture uses up no
    // number.
    std::snprintf(number, sizeof number, "%02zu", paths_.size() + 1);
    std::string path = folder_ + "/" + number + "-" + name + ".png";
    Image image = game.capture();
    if (image.width == 0) return {};
    save_png(image, path);
    paths_.push_back(path);
    // The path is printed only after the file is written, and flushed at once.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    return path;
}

}  // namespace xdrive
