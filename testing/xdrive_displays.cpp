// The scripted player's displays: a virtual X server of its own, and the
// desktop sessions in one (a window manager, a Wayland compositor).
#include "xdrive_parts.h"

#include "watchdog.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace xdrive {

std::string unused_display() {
    for (int n = 199;; ++n) {
        const std::string number = std::to_string(n);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + number) &&
            !std::filesystem::exists("/tmp/.X" + number + "-lock"))
            return ":" + number;
    }
}

namespace {

// Starts an Xvfb with one screen of `screen` ("1024x768x24"); its display
// name and process.
std::pair<std::string, int> start_xvfb(const std::string& screen) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::string fd_text = std::to_string(fds[1]);
    const int pid = spawn({"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
                          [&] {
                              close(fds[0]);
                              redirect(1, "/dev/null", O_WRONLY);
                              redirect(2, "/dev/null", O_WRONLY);
                          });
    close(fds[1]);
    // Xvfb writes its display number once it accepts connections.
    std::string number;
    auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    return {":" + number, pid};
}

// Ends a server or a session that the harness started: asked to end, it is
// given ten seconds, then killed, and told of on stderr.
void end_process(int& pid, const char* name) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    const auto deadline = Clock::now() + 10s;
    while (waitpid(pid, nullptr, WNOHANG) != pid) {
        if (Clock::now() >= deadline) {
            std::fprintf(stderr, "xdrive: %s (process %d) did not end within 10 s of SIGTERM; killed\n", name, pid);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            break;
        }
        pause(10ms);
    }
    pid = -1;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int depth) {
    if (const char* given = std::getenv("XDRIVE_DISPLAY"); given && *given) {
        name_ = given;
        return;
    }
    std::tie(name_, server_pid_) = start_xvfb("1024x768x" + std::to_string(depth));
}

VirtualDisplay::VirtualDisplay(int width, int height) {
    std::tie(name_, server_pid_) = start_xvfb(std::to_string(width) + "x" + std::to_string(height) + "x24");
}

VirtualDisplay::~VirtualDisplay() { VirtualDisplay::stop(); }

bool VirtualDisplay::stop() {
    if (server_pid_ <= 0) return false;
    end_process(server_pid_, "Xvfb");
    return true;
}

const char* session_name(Session s) { return s == Session::wayland ? "Wayland" : "WindowManager"; }

namespace {

// The size of a desktop's display, and of weston's output in it: room for
// a game's window with its decoration, and room beside the output, where
// the pointer goes to come into it again.
constexpr int desktop_width = 1280, desktop_height = 1024;
constexpr int output_width = 1000, output_height = 720;
// Room beside an output of a size given.
constexpr int beside_output = 64;

// Reads the log until `pattern` matches a line; its first group, or "".
std::string wait_for_log(const std::string& path, const std::regex& pattern, int pid, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        std::istringstream log(read_file(path));
        std::smatch m;
        for (std::string line; std::getline(log, line);)
            if (std::regex_search(line, m, pattern)) return m[1];
        if (waitpid(pid, nullptr, WNOHANG) == pid) break;
        pause(50ms);
    }
    return "";
}

// The process of the X server `program` serving `display`, or -1.
int server_of(const std::string& program, const std::string& display) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string cmdline = read_file(entry.path() / "cmdline");
        const std::size_t end = cmdline.find('\0');
        if (end == std::string::npos) continue;
        const std::string argv0 = cmdline.substr(0, end);
        const std::string argv1 = cmdline.substr(end + 1, cmdline.find('\0', end + 1) - end - 1);
        if (std::filesystem::path(argv0).filename() == program && argv1 == display)
            return std::atoi(entry.path().filename().c_str());
    }
    return -1;
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using Connection = std::unique_ptr<Display, DisplayCloser>;

Connection connect(const std::string& name) {
    Connection c(XOpenDisplay(name.c_str()));
    if (!c) throw std::runtime_error("cannot open X display " + name);
    return c;
}

}  // namespace

Desktop::Desktop(Session session, int width, int height)
    : VirtualDisplay(!width ? desktop_width : session == Session::wayland ? width + beside_output : width,
                     !height ? desktop_height : session == Session::wayland ? height + beside_output : height),
      session_(session),
      width_(width ? width : output_width),
      height_(height ? height : output_height) {
    Waiting waiting(std::string(session_name(session)) + " session to start", 60s);
    managed_ = true;
    try {
        if (session == Session::wayland)
            start_wayland();
        else
            start_window_manager();
    } catch (...) {
        end_process(session_pid_, session_ == Session::wayland ? "weston" : "openbox");
        if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_);
        throw;
    }
}

Desktop::~Desktop() {
    end_process(session_pid_, session_ == Session::wayland ? "weston" : "openbox");
    if (!runtime_dir_.empty()) std::filesystem::remove_all(runtime_dir_);
}

void Desktop::start_window_manager() {
    std::vector<std::string> argv{"openbox", "--sm-disable"};
    // Debian's own configuration, whatever the user running the tests has.
    if (std::filesystem::exists("/etc/xdg/openbox/rc.xml"))
        argv.insert(argv.end(), {"--config-file", "/etc/xdg/openbox/rc.xml"});
    session_pid_ = spawn(argv, [&] {
        setenv("DISPLAY", name_.c_str(), 1);
        redirect(1, "/dev/null", O_WRONLY);
        redirect(2, "/dev/null", O_WRONLY);
    });
    // A window manager owns the selection WM_S0 once it manages the screen.
    Connection dpy = connect(name_);
    const Atom selection = XInternAtom(dpy.get(), "WM_S0", False);
    const auto deadline = Clock::now() + 30s;
    auto check = [&] {
        if (Clock::now() >= deadline || waitpid(session_pid_, nullptr, WNOHANG) == session_pid_)
            throw std::runtime_error("openbox did not start (is the openbox package installed?)");
        pause(50ms);
    };
    while (XGetSelectionOwner(dpy.get(), selection) == None) check();
    // It owns that before it looks after new windows, and a window mapped
    // in between stays unmapped for good: it is ready once it has framed a
    // window of ours, and a new one is tried while it frames none.
    const Window root = DefaultRootWindow(dpy.get());
    for (bool framed = false; !framed;) {
        const Window probe = XCreateSimpleWindow(dpy.get(), root, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(dpy.get(), probe);
        XSync(dpy.get(), False);
        for (auto tried = Clock::now(); !framed && Clock::now() - tried < 500ms; check()) {
            Window up = 0, *children = nullptr, top;
            unsigned int n = 0;
            if (XQueryTree(dpy.get(), probe, &top, &up, &children, &n) && children) XFree(children);
            framed = up != root;
        }
        XDestroyWindow(dpy.get(), probe);
        XSync(dpy.get(), False);
    }
}

void Desktop::start_wayland() {
    char dir[] = "/tmp/xdrive-weston-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    runtime_dir_ = dir;
    // No panel, whose launcher a click could hit, a plain background, and
    // no locking or blanking of the screen.
    const std::string config = runtime_dir_ + "/weston.ini";
    std::ofstream(config) << "[core]\nidle-time=0\n"
                             "[shell]\npanel-position=none\nlocking=false\nbackground-color=0xff202020\n"
                             "background-image=/nonexistent\n";
    const std::string log = runtime_dir_ + "/weston.log";
    const std::string outer = name_;
    // The options that Debian 12's weston 10 and Debian 13's weston 14 both
    // take.
    session_pid_ = spawn({"weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", "--config=" + config,
                          "--socket=wayland-xdrive", "--width=" + std::to_string(width_),
                          "--height=" + std::to_string(height_), "--log=" + log},
                         [&] {
                             setenv("DISPLAY", outer.c_str(), 1);
                             setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
                             unsetenv("WAYLAND_DISPLAY");
                             unsetenv("WAYLAND_SOCKET");
                             redirect(1, "/dev/null", O_WRONLY);
                             redirect(2, "/dev/null", O_WRONLY);
                         });
    const std::string xwayland =
        wait_for_log(log, std::regex("xserver listening on display (:[0-9]+)"), session_pid_, 30s);
    if (xwayland.empty())
        throw std::runtime_error("weston did not start with XWayland (are the weston and xwayland packages "
                                 "installed?); its log: " + read_file(log));

    // Its output's window on the virtual display.
    Connection dpy = connect(outer);
    const auto deadline = Clock::now() + 30s;
    Window output = 0;
    while (!output) {
        Window root = DefaultRootWindow(dpy.get()), parent, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(dpy.get(), root, &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n && !output; ++i) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy.get(), children[i], &a) && a.map_state == IsViewable &&
                    a.width == width_ && a.height == height_)
                    output = children[i];
            }
            if (children) XFree(children);
        }
        if (!output && Clock::now() >= deadline) throw std::runtime_error("weston's output did not show");
        if (!output) pause(50ms);
    }
    Window child;
    XTranslateCoordinates(dpy.get(), output, DefaultRootWindow(dpy.get()), 0, 0, &origin_.first, &origin_.second,
                          &child);
    // weston's X11 back end follows the pointer by its moves from where it
    // came into the output: it comes in once, from outside.
    XTestFakeMotionEvent(dpy.get(), -1, origin_.first + width_ + 20, origin_.second + height_ + 20,
                         CurrentTime);
    XSync(dpy.get(), False);
    pause(100ms);
    XTestFakeMotionEvent(dpy.get(), -1, origin_.first + width_ / 2, origin_.second + height_ / 2,
                         CurrentTime);
    XSync(dpy.get(), False);
    screen_ = outer;
    name_ = xwayland;
}

std::string Desktop::log() const { return runtime_dir_.empty() ? "" : read_file(runtime_dir_ + "/weston.log"); }

bool Desktop::stop() {
    Waiting waiting("XWayland to go away", beyond(10s));
    if (session_ != Session::wayland) return VirtualDisplay::stop();
    const int server = server_of("Xwayland", name_);
    if (server <= 0) return false;
    kill(server, SIGKILL);
    wait_for([&] { return kill(server, 0) != 0; }, 10s);
    return true;
}

namespace {

// Sets the property `name` of the root window of `display` to `count` items
// of `data`, of `type` and `format` (8 or 32) as XChangeProperty() takes them.
bool set_root_property(const std::string& display, const char* name, Atom type, int format,
                       const unsigned char* data, int count) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, name, False), type, format, PropModeReplace, data, count);
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace

bool set_resources(const std::string& display, const std::string& text) {
    return set_root_property(display, "RESOURCE_MANAGER", XA_STRING, 8,
                             reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

bool set_work_area(const std::string& display, const Rect& area) {
    const long values[4] = {area.x, area.y, area.width, area.height};
    return set_root_property(display, "_NET_WORKAREA", XA_CARDINAL, 32, reinterpret_cast<const unsigned char*>(values),
                             4);
}

bool set_monitors(const std::string& display, const std::vector<Rect>& monitors) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    int event = 0, error = 0, major = 0, minor = 0;
    bool done = XRRQueryExtension(d, &event, &error) && XRRQueryVersion(d, &major, &minor) &&
                (major > 1 || (major == 1 && minor >= 5));
    XRRScreenResources* resources = done ? XRRGetScreenResourcesCurrent(d, root) : nullptr;
    done = done && resources && resources->noutput > 0;
    for (std::size_t i = 0; done && i < monitors.size(); ++i) {
        XRRMonitorInfo* m = XRRAllocateMonitor(d, i == 0 ? 1 : 0);
        m->name = XInternAtom(d, ("XDRIVE-" + std::to_string(i)).c_str(), False);
        m->x = monitors[i].x;
        m->y = monitors[i].y;
        m->width = monitors[i].width;
        m->height = monitors[i].height;
        m->mwidth = monitors[i].width * 254 / 960;  // at 96 dots an inch
        m->mheight = monitors[i].height * 254 / 960;
        if (i == 0) m->outputs[0] = resources->outputs[0];
        XRRSetMonitor(d, root, m);
        XRRFreeMonitors(m);
    }
    if (resources) XRRFreeScreenResources(resources);
    XSync(d, False);
    // A server forgets the monitors that a client set when it leaves, unless
    // told to keep what it made.
    if (done) XSetCloseDownMode(d, RetainPermanent);
    XCloseDisplay(d);
    return done;
}

}  // namespace xdrive
