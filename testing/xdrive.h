// The scripted player: starts a game program in an X display (its own Xvfb
// unless one is given), moves the real pointer, presses real buttons and
// keys through the X test extension, and reads the game's window back.
// The end-to-end tests and the play command's no-display mode both use it.
#pragma once

#include "headless.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace xdrive {

using namespace std::chrono_literals;
using Millis = std::chrono::milliseconds;

using headless::Rgb;
// Whether two colours differ by at most `tolerance` in each component.
bool near(const Rgb& a, const Rgb& b, int tolerance = 8);

// A picture of a window: rows of RGB pixels.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(int x, int y) const { return pixels[y * width + x]; }
    // How many pixels of the rectangle (x, y, w, h) are near `colour`.
    int count(int x, int y, int w, int h, const Rgb& colour, int tolerance = 8) const;
    // The middle of all the pixels near `colour` from row `top` down, if any.
    std::optional<std::pair<int, int>> middle_of(const Rgb& colour, int tolerance = 8, int top = 0) const;
};

// Writes `image` as a PNG file; throws std::runtime_error on failure.
void save_png(const Image& image, const std::string& path);

// Whether `text`, drawn at (x, y) in the library's built-in 8x8 font, shows
// in `colour` there: every pixel of its glyphs near that colour, and no other
// pixel of its box. On failure `why` tells which pixel is off.
bool shows_text(const Image& image, int x, int y, const std::string& text, const Rgb& colour,
                std::string* why = nullptr, int tolerance = 8);
// The width in pixels of `text` in the built-in font.
int text_width(const std::string& text);

// The contents of a file; "" when it cannot be read.
std::string read_file(const std::string& path);
// A display name that no X server here answers: no socket, no lock file.
std::string unused_display();

// Gives the X server of `display` the X resources `text` (its root window's
// RESOURCE_MANAGER, as xrdb sets it), which a program reads as it connects;
// false where the display cannot be opened.
bool set_resources(const std::string& display, const std::string& text);

// A part of a screen.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};
// Makes `monitors` the monitors of the X server of `display`, as
// `xrandr --setmonitor` does (the first takes the screen's output, the
// others none), kept after this connection closes; false where the display
// cannot be opened or has no RandR 1.5.
bool set_monitors(const std::string& display, const std::vector<Rect>& monitors);
// Gives the X server of `display` the work area `area` (the root window's
// _NET_WORKAREA, as a window manager sets it for its panels and docks).
bool set_work_area(const std::string& display, const Rect& area);

// An X display to play in: the one named by XDRIVE_DISPLAY if that is set,
// otherwise a fresh Xvfb of its own with `depth` bits a pixel, stopped again
// by the destructor.
class VirtualDisplay {
public:
    explicit VirtualDisplay(int depth = 24);
    virtual ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // The display that the programs run in (their DISPLAY).
    const std::string& name() const { return name_; }
    // The display that the player sees and points on, where input is sent:
    // the same display, or the one the programs' display is nested in; and
    // where the programs' display has its top left corner on it.
    const std::string& screen() const { return screen_.empty() ? name_ : screen_; }
    std::pair<int, int> origin() const { return origin_; }
    // Whether a window manager places the windows, some time after they map.
    bool managed() const { return managed_; }
    // Ends the server that the programs run in now, as when a display goes
    // away under its programs; false for a display given by XDRIVE_DISPLAY,
    // which is left alone.
    virtual bool stop();
    // The process ID of its server; -1 for a display given by XDRIVE_DISPLAY.
    int server_pid() const { return server_pid_; }

    // Always a server of its own, of `width` x `height` and 24 bits: a
    // screen of that size.
    VirtualDisplay(int width, int height);

protected:
    std::string name_, screen_;
    std::pair<int, int> origin_{0, 0};
    bool managed_ = false;

private:
    int server_pid_ = -1;
};

// The sessions that players run the games in, beside a bare X server.
enum class Session {
    // An X session with a window manager (openbox).
    window_manager,
    // A Wayland session (weston), in which the programs run through
    // XWayland; weston shows its output in a window of the virtual display
    // (its X11 back end), and input reaches the programs through it.
    wayland,
};
const char* session_name(Session s);
inline void PrintTo(Session s, std::ostream* out) { *out << session_name(s); }

// A virtual display of its own with a session in it. Under Wayland, stop()
// takes XWayland away, and a new one starts for the next program.
class Desktop : public VirtualDisplay {
public:
    // The screen that the programs see is `width` x `height` where given:
    // the virtual display's, or weston's output in it; otherwise 1280x1024,
    // and weston's output 1000x720.
    explicit Desktop(Session session, int width = 0, int height = 0);
    ~Desktop() override;
    bool stop() override;
    // What the session wrote in its log so far (weston's); "" for none.
    std::string log() const;

private:
    Session session_;
    int session_pid_ = -1;  // openbox, or weston
    std::string runtime_dir_;
    int width_, height_;
    void start_window_manager();
    void start_wayland();
};

enum class Button { left = 1, middle = 2, right = 3 };

// How a finished program ended.
struct Exit {
    int status = -1;  // exit status, or -1 when a signal ended it
    int signal = 0;   // the signal that ended it, or 0
    bool core = false;  // it left a core dump
    std::string err;  // what it wrote on stderr
    std::string out;  // what it wrote on stdout
    long peak_kib = 0;  // its peak resident memory, in KiB
};

// Runs `program` with `args` to its end with DISPLAY set to `display`, or
// unset where `display` is empty, and `env` set in its environment; gives
// up (and kills it) after `timeout`.
std::optional<Exit> run(const std::string& program, const std::string& display, Millis timeout,
                        const std::vector<std::string>& args = {},
                        const std::vector<std::pair<std::string, std::string>>& env = {});

// The folder that the programs started here keep the player's best games
// in (their XDG_DATA_HOME), unless they are given another: the test's own,
// removed when it ends.
const std::string& data_folder();

// A game among the player's best, as the program's --scores lists it.
struct Kept {
    int score = 0;
    int steps = 0;
    int from = 1;
    std::string recording;  // the file, whole path; "" for none
};
// The best games that `program` keeps of `game`, best first (`data_home`:
// its XDG_DATA_HOME); nothing where --scores did not end with status 0.
std::vector<Kept> kept_games(const std::string& program, const std::string& game,
                             const std::string& data_home = data_folder());
// Replays each with --fast: "" where each ends with status 0 and "replay
// matched" (cut short too: a run killed after its game ended), otherwise
// what came instead.
std::string replay_kept(const std::string& program, const std::vector<Kept>& games);

// Replays the recording of `game` in a window from its own start (--from),
// to the end; nothing where no window came or it did not end within 60 s.
std::optional<Exit> replay_from(const std::string& program, const Kept& game);

// How a game program is started, beyond its display.
struct Launch {
    std::vector<std::string> args;                            // its command line, after its name
    std::vector<std::pair<std::string, std::string>> env;    // set in its environment
    int width = 640, height = 480;                            // the window it opens
    // Where the pointer stands on the screen as the program starts; by
    // default, on a display with no window manager, the middle of where
    // its window opens at the top left.
    std::optional<std::pair<int, int>> pointer = std::nullopt;
};

// A game program running in a display, and its window once it shows.
class Game {
public:
    // Runs `program` in `display`, or in a VirtualDisplay of its own, which
    // lasts as long as the game.
    explicit Game(const std::string& program, std::shared_ptr<VirtualDisplay> display = nullptr,
                  const Launch& launch = {});
    ~Game();  // kills the program if it still runs
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // Waits for the program's window (640x480 unless its Launch says
    // otherwise) to be mapped and to show the game's first frame; false on
    // timeout or when the program ended first.
    // Where a window manager places it, waits too until it holds still, and
    // brings the library's pointer and the real one together, in the
    // window's middle.
    bool wait_window(Millis timeout = 30s);

    // Waits until the window, switched by the program, is `width` x
    // `height` and stands still; capture() then takes it whole. False on
    // timeout.
    bool wait_resized(int width, int height, Millis timeout = 15s);
    int width() const { return width_; }
    int height() const { return height_; }
    // Where a window manager gives the keyboard to a window (and keys go
    // nowhere until it does, also for a moment after each new window),
    // waits until the game's window has it; false on timeout. Where none
    // does, keys go to the window under the pointer: true.
    bool wait_keyboard(Millis timeout = 10s);
    // The window as its display sees it, for a message: its size, whether
    // it shows, its _NET_WM_STATE, and which window has the keyboard.
    std::string window_state() const;
    // Where the window's top left is on its display's screen.
    std::pair<int, int> origin() const;
    // Moves the window (with no window manager) so that its top left is at
    // (x, y) of the screen; false where it did not get there within seconds.
    bool move_window(int x, int y);

    // Input, in the window's coordinates, sent to the display the player
    // points on. Each call is flushed to the server.
    void move(int x, int y);
    // A move as a mouse makes one: sent, and not waited for. The server
    // answers nothing, as it answers a mouse nothing, so a stream of these
    // costs it what a player's moves cost it (where move() adds a round
    // trip each).
    void glide(int x, int y);
    void press(Button b);
    void release(Button b);
    void click(Button b, Millis hold = 80ms);
    void key_down(const std::string& keysym);  // an X keysym name: "Escape", "a", ...
    void key_up(const std::string& keysym);
    void tap(const std::string& keysym, Millis hold = 80ms);

    // A game reads its buttons and keys once a step, and a starved one can
    // take long over a step: input is held until its effect shows.
    // Presses `b`, or the key, until `seen` holds for a picture, then lets
    // go; false on timeout or when the program ended.
    bool hold_until(Button b, const std::function<bool(const Image&)>& seen, Millis timeout = 10s,
                    Image* last = nullptr);
    bool hold_key_until(const std::string& keysym, const std::function<bool(const Image&)>& seen,
                        Millis timeout = 10s, Image* last = nullptr);
    // Clicks `b` until `done` says so, for a click whose effect shows only
    // after the release: each press is held longer than the one before.
    bool click_until(Button b, const std::function<bool()>& done, Millis timeout = 20s);

    // Asks the window to close, as a window manager's close button does.
    void close_window();
    // Clicks the close button on the window's decoration with the pointer:
    // the rightmost button of its title bar. False when the window shows no
    // decoration with a button within seconds.
    bool click_close_button();
    // Iconifies the window, and maps it again, as a task bar does; each
    // waits until the window manager has done it. False on timeout.
    bool iconify();
    bool restore();
    // Maps another window, of cover_colour, over the whole display, or takes
    // it away again; each waits until the player sees the game's window
    // wholly covered, or no longer covered at all. False on timeout.
    static constexpr Rgb cover_colour{18, 52, 86};
    bool cover();
    bool uncover();
    // Sends the program a signal.
    void signal(int number);
    // The program's process ID. It runs in a process group of its own, as a
    // job that a shell with job control starts, so that SIGTSTP stops it.
    int pid() const { return pid_; }
    // Whether it is stopped now (SIGSTOP, SIGTSTP), not yet continued.
    bool stopped();
    // The shared-memory segments that the program made and that are still
    // there: after it has ended, what it left behind on the machine. Those
    // of an earlier process with the same ID do not count.
    int shared_memory_left();
    // The window's X class (both parts, "name/class") and title.
    std::string window_class();
    std::string window_title();
    // Whether a game window is mapped on the display.
    bool window_shown();
    const VirtualDisplay& display() const { return *display_; }
    // Takes the display away under the program: its server ends. Only
    // running() and wait_exit() are of use afterwards. False where the
    // display is not the harness's own.
    bool lose_display();

    // The pointer as the X server shows it where it is (the cursor of the
    // window under it): its image, a 0xAARRGGBB value a pixel, row by row;
    // its hot spot in the image; and where the hot spot is, in the window's
    // coordinates. Nothing where the X server tells none.
    struct Pointer {
        int x = 0, y = 0;
        int width = 0, height = 0, hot_x = 0, hot_y = 0;
        std::vector<std::uint32_t> argb;
    };
    std::optional<Pointer> pointer();

    // The window's contents now.
    Image capture();
    // The part of it from (x, y), w by h pixels: cheaper to take, for
    // frequent looks that would otherwise keep the display busy. Its pixel
    // (0, 0) is the window's (x, y).
    Image capture(int x, int y, int w, int h);
    // Captures until `seen` holds for a picture; the last picture is kept in
    // `last` when given. False on timeout or when the program ended.
    bool wait_until(const std::function<bool(const Image&)>& seen, Millis timeout = 10s,
                    Image* last = nullptr);

    bool running();
    // What the program has written on stderr so far.
    std::string err() const;
    // Waits for the program to end; nothing on timeout.
    std::optional<Exit> wait_exit(Millis timeout);

private:
    std::shared_ptr<VirtualDisplay> display_;  // first member: stopped after the program's end
    struct X;
    std::unique_ptr<X> x_;
    std::string name_;  // the program's file name
    int width_ = 640, height_ = 480;
    int pid_ = -1;
    std::string err_path_, out_path_;
    std::set<int> others_segments_;  // shared memory of an earlier process of the same ID
    std::optional<Exit> exit_;
    bool reap();  // true once the program has ended
    // Takes the window's place, and where a window manager places it (or,
    // `moves_itself`, the program itself) waits until it holds still;
    // false when `deadline` came first.
    bool settle(std::chrono::steady_clock::time_point deadline, bool moves_itself = false);
    bool click_close_button_once();  // false while no button shows
};

// Screenshots of a scripted session, saved as numbered PNG files in one
// folder; each path is printed on stdout as it is written.
class Shots {
public:
    explicit Shots(std::string folder);
    std::string take(Game& game, const std::string& name);
    const std::vector<std::string>& paths() const { return paths_; }

private:
    std::string folder_;
    std::vector<std::string> paths_;
};

// Sleeps; for pacing a script, never for a test's verdict.
void pause(Millis t);

}  // namespace xdrive
