// Runs one moment of the end-to-end tests over and over, each time in a
// fresh session, to show how often it fails: a hang that comes once in a
// hundred runs is seen here in minutes, and its state taken when it comes.
//
//   xdrive_stress CASE RUNS PROGRAM...
//
// CASE is one of:
//   killed-start  in a fresh Wayland session, a program ended by SIGTERM
//                 within 300 ms of its start, then the next program, whose
//                 window must show (in turn from PROGRAM...);
//   close-button  under openbox, the decoration's close button clicked
//                 twice on a program that takes no notice of it;
//   game-over     on a bare X server, gallery's game ended with Escape and
//                 its game-over screen left with both buttons, as the
//                 scripted game leaves it: the program must end with status 0.
// Prints a line per failure, what was seen then, and a count at the end.
#include "xdrive.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace xdrive;

struct Run {
    std::mt19937& random;
    const std::vector<std::string>& programs;
    int index;
    const std::string& program(int k) const { return programs[(index + k) % programs.size()]; }
};

// Every window of the display, as a tree: its place and size, whether it is
// mapped and viewable, its class and its ICCCM state.
void describe(Display* dpy, Window w, int depth, std::ostringstream& out) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a)) return;
    XClassHint hint{};
    std::string name = "-";
    if (XGetClassHint(dpy, w, &hint)) {
        name = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    long state = -1;
    if (XGetWindowProperty(dpy, w, wm_state, 0, 2, False, wm_state, &type, &format, &n, &after, &data) == Success &&
        data && n >= 1)
        state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    static const char* const map_states[] = {"unmapped", "unviewable", "viewable"};
    out << std::string(2 * depth, ' ') << "0x" << std::hex << w << std::dec << " " << a.width << "x" << a.height
        << "+" << a.x << "+" << a.y << " " << map_states[a.map_state] << (a.override_redirect ? " override" : "")
        << " class " << name << " WM_STATE " << state << "\n";
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (depth < 3 && XQueryTree(dpy, w, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) describe(dpy, children[i], depth + 1, out);
        if (children) XFree(children);
    }
}

std::string windows_of(const std::string& display) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return "  (the display " + display + " does not answer)\n";
    std::ostringstream out;
    describe(dpy, DefaultRootWindow(dpy), 0, out);
    XCloseDisplay(dpy);
    return out.str();
}

// Empty when the run went as it should; what went wrong otherwise.
using Case = std::function<std::string(const Run&)>;

const std::map<std::string, Case> cases = {
    {"killed-start",
     [](const Run& run) -> std::string {
         auto desktop = std::make_shared<Desktop>(Session::wayland);
         {
             Game first(run.program(0), desktop);
             pause(Millis(std::uniform_int_distribution(0, 300)(run.random)));
             first.signal(SIGTERM);
             if (!first.wait_exit(5s)) return "the first program did not end on SIGTERM";
         }
         std::optional<Game> next(std::in_place, run.program(1), desktop);
         if (next->wait_window(15s)) return "";
         std::string why = (next->running() ? "the next program runs, but its window did not show"
                                            : "the next program ended") +
                           std::string("; the windows of ") + desktop->name() + ":\n" + windows_of(desktop->name()) +
                           "weston's log:\n" + desktop->log();
         // Whether the session still shows a window: one more program, once
         // that one has ended.
         next.reset();
         Game third(run.program(2), desktop);
         why += third.wait_window(15s) ? "a third program's window showed\n" : "a third program's window did not show either\n";
         return why;
     }},
    {"close-button",
     [](const Run& run) -> std::string {
         Game game(run.program(0), std::make_shared<Desktop>(Session::window_manager));
         if (!game.wait_window()) return "no window";
         for (int click = 0; click < 2; ++click)
             if (!game.click_close_button()) return "no close button found";
         if (game.wait_exit(3s)) return "ended by the close button";
         return "";
     }},
    {"game-over",
     [](const Run& run) -> std::string {
         Game game(run.program(0));
         if (!game.wait_window() || !game.wait_keyboard()) return "no window";
         game.move(320, 240);
         game.tap("Escape");
         pause(Millis(std::uniform_int_distribution(200, 600)(run.random)));
         game.press(Button::left);
         game.press(Button::right);
         const auto end = game.wait_exit(10s);
         game.release(Button::right);
         game.release(Button::left);
         if (!end) return "it did not end";
         if (end->signal || end->status != 0)
             return "it ended with status " + std::to_string(end->status) + ", signal " + std::to_string(end->signal) +
                    (end->core ? " (core dumped)" : "") + "; stderr: " + end->err;
         return "";
     }},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || !cases.count(argv[1])) {
        std::fprintf(stderr, "usage: %s killed-start|close-button|game-over RUNS PROGRAM...\n", argv[0]);
        return 2;
    }
    const Case& run_case = cases.at(argv[1]);
    const int runs = std::atoi(argv[2]);
    const std::vector<std::string> programs(argv + 3, argv + argc);
    std::mt19937 random(std::random_device{}());
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const std::string why = run_case(Run{random, programs, i});
        if (!why.empty()) {
            ++failed;
            std::printf("run %d: %s\n", i + 1, why.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("%d passed, %d failed\n", runs - failed, failed);
    return failed ? 1 : 0;
}
