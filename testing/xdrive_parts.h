// What the parts of the scripted player share among themselves: running
// processes, waiting for the X server, reading pictures off it. Not for the
// tests.
#pragma once

#include "xdrive.h"

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace xdrive {

using Clock = std::chrono::steady_clock;

// Forks a child that ends with its parent; `in_child` runs in the child
// before exec and must only call async-signal-safe functions.
int spawn(const std::vector<std::string>& argv, const std::function<void()>& in_child);
// A new empty file of its own under /tmp.
std::string temp_file();
// How a process ended, from its wait status, what it wrote on stderr and
// its resource use.
Exit decode(int status, const std::string& err, const rusage& usage, const std::string& out = "");
// Opens `path` as the file descriptor `fd`; in a child before exec.
void redirect(int fd, const char* path, int flags);

// A watchdog's deadline for a wait of `timeout`: room for the requests to
// the X server that the wait makes after its own time is up.
Millis beyond(Millis timeout);
// A single request to an X server, and how long its answer may take.
std::string x_request(const std::string& what);
constexpr Millis x_request_limit = 15s;
// Whether `done` came true within `timeout`, asked every 20 ms.
bool wait_for(const std::function<bool()>& done, Millis timeout);

// The colour channel that `mask` picks out of an X pixel: how far up it
// stands, and its largest value.
struct Channel {
    int shift = 0;
    unsigned long max = 0;
};
Channel channel(unsigned long mask);
// The part (x, y, w, h) of a window or of the screen, as RGB.
Image grab(Display* dpy, Drawable from, int x, int y, int w, int h);

}  // namespace xdrive
