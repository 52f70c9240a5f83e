#include "desktop.h"

#include "library_x.h"
#include "pace.h"

#include <X11/Xlib.h>
#include <allegro.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace desktop {

namespace {

bool no_display = false;       // without_display()
bool library_started = false;  // with a window: set_title() titles it at once
std::string title;             // the window's, as set_title() last gave it
bool close_button_wanted = false;  // end_on_close_button(), before the library started

const char* program = "game";

// The signals whose handlers the library's start-up installs, and SIGHUP.
constexpr int taken_over[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
// Those that ask a program to end; held back while the library starts, so
// that none reaches its handlers.
constexpr int requests[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Written when the display goes away, from wherever the library notices.
char lost_display_line[256];

// The faults that end a program by a signal of its own (a crash), and the
// line that says so for each, written by the handler below.
constexpr int crashes[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
char crash_lines[std::size(crashes)][128];

// A crash says which in one line on stderr, then goes on as the signal
// would have gone without the handler: the program ends by it, with its
// core where cores are kept.
void on_crash(int signal_number) {
    for (std::size_t i = 0; i < std::size(crashes); ++i)
        if (crashes[i] == signal_number) {
            ssize_t written = write(STDERR_FILENO, crash_lines[i], std::strlen(crash_lines[i]));
            (void)written;
        }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Whether the program is built with a sanitizer that reports crashes
// itself, and says more of them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// Has a crash say so, except where a sanitizer does.
void say_crashes() {
    if (sanitized) return;
    for (std::size_t i = 0; i < std::size(crashes); ++i) {
        const char* name = sigabbrev_np(crashes[i]);
        std::snprintf(crash_lines[i], sizeof crash_lines[i], "%s: crashed: SIG%s (%s)\n", program,
                      name ? name : "?", strsignal(crashes[i]));
        struct sigaction action {};
        action.sa_handler = on_crash;
        sigemptyset(&action.sa_mask);
        sigaction(crashes[i], &action, nullptr);
    }
}

// Writes a line prepared beforehand and ends the program with status 1;
// safe in a signal handler, or wherever the library has lost its display.
[[noreturn]] void end_saying(const char* line) {
    ssize_t written = write(STDERR_FILENO, line, std::strlen(line));
    (void)written;
    _exit(1);
}

int lost_display(Display*) { end_saying(lost_display_line); }

// A display that takes a connection and never answers (an X server started
// on demand that hangs on its way up, say) would keep the library waiting
// for good: the start, from the library's to the window's, gets this long.
// Any X server answers in well under a second, XWayland started on demand
// included, and a busy machine's turns add seconds at most.
constexpr unsigned start_limit_seconds = 15;
char start_too_long_line[256];

void start_too_long(int) { end_saying(start_too_long_line); }

void start_clock() {
    struct sigaction late {};
    late.sa_handler = start_too_long;
    sigemptyset(&late.sa_mask);
    sigaction(SIGALRM, &late, nullptr);
    alarm(start_limit_seconds);
}

void stop_clock() {
    alarm(0);
    signal(SIGALRM, SIG_DFL);
}

// Runs `start_library` with the request signals held back, and gives every
// signal it takes over back its handling from before.
int start_keeping_signals(int (*start_library)()) {
    sigset_t held, before_mask;
    sigemptyset(&held);
    for (int s : requests) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &before_mask);
    struct sigaction before[std::size(taken_over)];
    for (size_t i = 0; i < std::size(taken_over); ++i) sigaction(taken_over[i], nullptr, &before[i]);

    const int result = start_library();

    for (size_t i = 0; i < std::size(taken_over); ++i) sigaction(taken_over[i], &before[i], nullptr);
    // A request that came in meanwhile is delivered here, and ends the
    // program as it would have without the library.
    sigprocmask(SIG_SETMASK, &before_mask, nullptr);
    return result;
}

// The display that DISPLAY names; "" when it names none.
std::string display_name() {
    const char* display = std::getenv("DISPLAY");
    return display ? display : "";
}

// Why the library could not start, in the terms of the display it needs.
void say_why_not_started() {
    const std::string display = display_name();
    if (display.empty()) {
        fail("cannot open a window", "DISPLAY is not set");
    } else if (Display* d = XOpenDisplay(nullptr)) {
        XCloseDisplay(d);
        fail("cannot start Allegro");
    } else {
        fail(("cannot open display '" + display + "'").c_str(), "");
    }
}

}  // namespace

void without_display() { no_display = true; }
bool displayless() { return no_display; }

bool start(const char* name, int (*start_library)()) {
    program = name;
    if (no_display) {
        // A replay that needs no display: the library with none (started
        // once, where one process replays many: the fuzzer's).
        if (!system_driver && install_allegro(SYSTEM_NONE, &errno, atexit) != 0) {
            fail("cannot start Allegro");
            return false;
        }
        // Its colours laid out in the pixels as a display lays them out
        // (red highest), not as the library does with no display: the
        // pictures are then the same, byte for byte, with a window or none.
        _rgb_r_shift_15 = 10, _rgb_g_shift_15 = 5, _rgb_b_shift_15 = 0;
        _rgb_r_shift_16 = 11, _rgb_g_shift_16 = 5, _rgb_b_shift_16 = 0;
        _rgb_r_shift_24 = 16, _rgb_g_shift_24 = 8, _rgb_b_shift_24 = 0;
        _rgb_r_shift_32 = 16, _rgb_g_shift_32 = 8, _rgb_b_shift_32 = 0;
        return true;
    }
    // Started once: a game that the hall of fame plays back runs in the
    // library and the window that it started.
    static bool started = false;
    if (started) return true;
    // The window is made while the library starts; its class is set before.
    const std::string window_class = std::string(class_prefix) + name;
    library_x::set_window_class(window_class.c_str());

    const std::string display = display_name();
    std::snprintf(start_too_long_line, sizeof start_too_long_line,
                  "%s: cannot open a window: display '%s' did not answer within %u s\n", name, display.c_str(),
                  start_limit_seconds);
    start_clock();
    if (start_keeping_signals(start_library) != 0) {
        stop_clock();
        say_why_not_started();
        return false;
    }

    std::snprintf(lost_display_line, sizeof lost_display_line, "%s: lost the connection to display '%s'\n",
                  name, display.c_str());
    XSetIOErrorHandler(lost_display);
    // A write to a display that went away fails and is reported as above,
    // instead of ending the program silently.
    signal(SIGPIPE, SIG_IGN);
    say_crashes();

    library_started = true;
    set_title(title.empty() ? name : title);
    if (close_button_wanted) end_on_close_button();

    const int depth = desktop_color_depth();
    if (depth > 0 && depth < 15) {
        const std::string what = "cannot show its colours on display '" + display + "'";
        const std::string why = "the display has " + std::to_string(depth) +
                                " bits a pixel, and the game needs 15 or more";
        stop_clock();
        fail(what.c_str(), why.c_str());
        return false;
    }
    started = true;
    return true;
}

void set_title(const std::string& text) {
    title = text;
    if (!library_started) return;  // given to the window as it starts
    // The library writes its title in ASCII, as WM_NAME: a dash stands
    // there for the long one. Desktops read _NET_WM_NAME, in UTF-8.
    std::string ascii = text;
    for (std::size_t at; (at = ascii.find("\u2014")) != std::string::npos;) ascii.replace(at, 3, "-");
    set_window_title(ascii.c_str());
    const library_x::Locked locked;
    Display* d = library_x::display();
    if (d && library_x::top() != None) {
        XChangeProperty(d, library_x::top(), XInternAtom(d, "_NET_WM_NAME", False),
                        XInternAtom(d, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XFlush(d);
    }
}

void window_opened() {
    stop_clock();
    library_x::let_shared_memory_go();
}

std::atomic<bool> close_requested{false};

void close_button() {
    close_requested = true;
    pace::player_acted();
    pace::interrupt();  // in a replay too
}

void end_on_close_button() {
    close_button_wanted = true;
    // Where the platform has no close button this changes nothing.
    if (library_started) set_close_button_callback(close_button);
}

int fail(const char* what, const char* why) {
    if (!why) why = allegro_error[0] ? allegro_error : "the library gave no reason";
    if (*why)
        std::fprintf(stderr, "%s: %s: %s\n", program, what, why);
    else
        std::fprintf(stderr, "%s: %s\n", program, what);
    return 1;
}

}  // namespace desktop
