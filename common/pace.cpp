#include "pace.h"

#include <X11/Xlib.h>
#include <allegro.h>
#include <allegro/platform/aintunix.h>
#include <xalleg.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <optional>

namespace pace {

namespace {

// Every tick and every act of the player writes a byte here; a waiting loop
// sleeps in poll() on the other end. A write never blocks and may come from
// any thread.
int wake_pipe[2] = {-1, -1};
// How often the player has acted.
std::atomic<unsigned long> acts{0};
// Whether the loop that waits now waits for a tick too: one that waits for
// the player alone sleeps through the ticks.
std::atomic<bool> ticks_wake{true};

bool open_pipe() {
    static const bool opened = [] {
        if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) return false;
        return true;
    }();
    return opened;
}

void wake() {
    if (!open_pipe()) return;
    const char byte = 0;
    ssize_t written = write(wake_pipe[1], &byte, 1);  // a full pipe wakes as well
    (void)written;
}

void drain() {
    char bytes[64];
    while (read(wake_pipe[0], bytes, sizeof bytes) > 0) {
    }
}

using Clock = std::chrono::steady_clock;

// When the player last acted, in the clock's ticks.
std::atomic<Clock::rep> last_act{0};
// How long after the player's last act the library's thread keeps its own
// pace (below).
constexpr auto busy_player = std::chrono::milliseconds(200);

void on_mouse(int) { player_acted(); }
void on_key(int) { player_acted(); }

// The library's background thread reads the display's events, every
// millisecond or so, whether any came or not: asleep, a game would still
// keep a processor and its X server busy with that. While a loop waits, the
// thread is held (the library's own way to keep its background work from
// running), and the wait watches the display's connection instead; when
// anything comes from the display, the thread goes on and reads it, and the
// player's input reaches the game as always. While the player acts, and for
// a moment after, the thread is not held at all: it reads the pointer at its
// own pace of every ten milliseconds, on which it relies to keep its pointer
// where the real one is (held between the moves of a pointer in motion, it
// was seen to lose step, and clicks to miss what they pointed at).
class LibraryHeld {
public:
    LibraryHeld() {
        if (!_xwin.display) return;  // no display: nothing runs in the background
        _unix_bg_man->disable_interrupts();
        // Events that Xlib has already read off the connection would not
        // show on it: the thread must go on at once for those.
        XLOCK();
        const int queued = XEventsQueued(_xwin.display, QueuedAlready);
        fd_ = ConnectionNumber(_xwin.display);
        XUNLOCK();
        if (queued > 0) release();
    }
    ~LibraryHeld() { release(); }
    LibraryHeld(const LibraryHeld&) = delete;
    LibraryHeld& operator=(const LibraryHeld&) = delete;
    // The display's connection while the thread is held; -1 otherwise.
    int display_fd() const { return fd_; }

private:
    bool held_ = _xwin.display != nullptr;
    int fd_ = -1;
    void release() {
        if (held_) _unix_bg_man->enable_interrupts();
        held_ = false;
        fd_ = -1;
    }
};

int millis_until(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

}  // namespace

void tick() {
    if (ticks_wake) wake();
}

void player_acted() {
    ++acts;
    last_act = Clock::now().time_since_epoch().count();
    wake();
}

void watch_player() {
    open_pipe();
    mouse_callback = on_mouse;
    keyboard_lowlevel_callback = on_key;
}

Wait::Wait(std::chrono::milliseconds longest) : longest_(longest), seen_(acts) { open_pipe(); }

void Wait::until(const std::function<bool()>& due) {
    const auto deadline = Clock::now() + longest_;
    // The library reads what came from the display on its next round, a few
    // milliseconds on: until then the loop sleeps on the pipe alone.
    auto library_reads_until = Clock::time_point::min();
    for (;;) {
        // Emptied before the look: a tick or an act after the look leaves a
        // byte that ends the poll below.
        if (wake_pipe[0] >= 0) drain();
        if (acts != seen_ || due()) break;
        const auto now = Clock::now();
        if (now >= deadline || wake_pipe[0] < 0) break;
        std::optional<LibraryHeld> held;
        const auto since_act = now - Clock::time_point(Clock::duration(last_act.load()));
        if (now >= library_reads_until && since_act > busy_player) held.emplace();
        const int display = held ? held->display_fd() : -1;
        pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {display, POLLIN, 0}};
        const int n = poll(fds, display >= 0 ? 2 : 1, millis_until(deadline));
        if (n < 0 && errno != EINTR) break;
        if (n > 0 && display >= 0 && fds[1].revents)
            library_reads_until = Clock::now() + std::chrono::milliseconds(20);
    }
    seen_ = acts;
}

void Wait::for_player() {
    ticks_wake = false;
    until([] { return false; });
    ticks_wake = true;
}

}  // namespace pace
