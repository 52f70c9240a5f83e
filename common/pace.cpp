#include "pace.h"

#include "recording.h"
#include "window.h"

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
#include <cstdlib>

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

// The library's background thread reads the display's events, every
// millisecond or so, whether any came or not, and waits for a round trip to
// the X server a hundred times a second: a game asleep would still keep a
// processor and its X server busy with that. So once the player has been
// still for a moment, the thread is held (the library's own way to keep its
// background work from running) and the wait watches the display's
// connection instead: as soon as anything comes from the display, the
// thread goes on and reads it, and the player's input, a redraw or the
// close button reach the game as always. While the player acts, and for a
// moment after, the thread is not held at all: it reads the pointer at its
// own pace of every ten milliseconds, on which it relies to keep its
// pointer where the real one is (held between the moves of a pointer in
// motion, it was seen to lose step, and clicks to miss what they pointed
// at). A held thread sends nothing to the X server either: the wait sends
// what the game drew.
bool library_held = false;

void release_library() {
    if (!library_held) return;
    library_held = false;
    _unix_bg_man->enable_interrupts();
}

// Holds the thread, where there is a display, and sends the X server what
// the game has drawn. The display's connection, to watch; -1 where there is
// none, or where events that Xlib has already read off the connection wait
// for the thread, which then goes on at once.
int hold_library() {
    if (!_xwin.display) return -1;  // no display: nothing runs in the background
    if (!library_held) {
        _unix_bg_man->disable_interrupts();
        library_held = true;
        // The library waits for its thread when the program ends; this runs
        // before it.
        static const bool released_at_exit = std::atexit(release_library) == 0;
        (void)released_at_exit;
    }
    XLOCK();
    XFlush(_xwin.display);
    const int queued = XEventsQueued(_xwin.display, QueuedAlready);
    const int fd = ConnectionNumber(_xwin.display);
    XUNLOCK();
    if (queued == 0) return fd;
    release_library();
    return -1;
}

int millis_until(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// One sleep of a waiting loop: until a tick or an act of the player writes
// to the pipe, something comes from the display, or `timeout_ms` passes.
// The library reads what came from the display on its next round, a few
// milliseconds on: until `library_reads_until` the loop sleeps on the pipe
// alone. False where the loop cannot sleep at all.
bool sleep_once(int timeout_ms, Clock::time_point& library_reads_until) {
    if (wake_pipe[0] < 0) return false;
    const auto now = Clock::now();
    const auto since_act = now - Clock::time_point(Clock::duration(last_act.load()));
    int display = -1;
    if (now >= library_reads_until && since_act > busy_player)
        display = hold_library();
    else
        release_library();
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {display, POLLIN, 0}};
    const int n = poll(fds, display >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && display >= 0 && fds[1].revents) {
        release_library();
        library_reads_until = Clock::now() + std::chrono::milliseconds(20);
    }
    return true;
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
    mouse_callback = on_mouse;  // the keys: window::open()
    // The library starts by following the pointer by its moves, and only
    // a number of its rounds later by where it is, putting the real pointer
    // where its own stands at that moment: a move of the pointer that came
    // just before is undone (the pointer jumps back, and the game never
    // sees the move). Held while the player is still, the thread makes
    // those rounds whenever the player first moves. The game follows the
    // pointer as it is from the start instead.
    if (_xwin.display) {
        XLOCK();
        _xwin.mouse_warped = 0;
        XUNLOCK();
    }
}

Wait::Wait(std::chrono::milliseconds longest) : longest_(longest), seen_(acts) { open_pipe(); }

void Wait::until(const std::function<bool()>& due) {
    const auto deadline = Clock::now() + longest_;
    auto library_reads_until = Clock::time_point::min();
    for (;;) {
        // Emptied before the look: a tick or an act after the look leaves a
        // byte that ends the poll below.
        if (wake_pipe[0] >= 0) drain();
        // A switch of the window: the thread is let go first, as the
        // library makes its new window.
        if (window::switch_asked()) {
            release_library();
            window::keep_up();
            break;
        }
        // In a replay the recording plays, at its own pace: the player's
        // input only wakes the wait, for the window's keys and its close
        // button.
        const bool replay = recording::replaying();
        if (replay ? recording::due() || due() : acts != seen_ || due()) break;
        if (!replay && Clock::now() >= deadline) break;
        if (!sleep_once(replay ? recording::due_in_ms() : millis_until(deadline), library_reads_until)) break;
    }
    // The thread stays held through the pass, unless it has something to
    // read: nothing of it is needed to step and draw.
    seen_ = acts;
}

void rest(std::chrono::milliseconds ms) {
    if (recording::headless()) return;  // a replay with --fast does not wait
    const auto deadline = Clock::now() + ms;
    auto library_reads_until = Clock::time_point::min();
    while (Clock::now() < deadline) {
        if (wake_pipe[0] >= 0) drain();
        if (!sleep_once(millis_until(deadline), library_reads_until)) {
            ::rest(static_cast<unsigned>(millis_until(deadline)));
            break;
        }
    }
}

void Wait::for_player() {
    ticks_wake = false;
    until([] { return false; });
    ticks_wake = true;
}

}  // namespace pace
