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

void on_mouse(int) { player_acted(); }

// The library's background thread reads the display's events every
// millisecond or so, whether any came or not, with a round trip to the X
// server each time: a thousand wake-ups a second, for a game asleep as for
// one in play. So the thread is held (the library's own way to keep its
// background work from running) from the first wait on, and a wait watches
// the display's connection instead: whatever comes (the pointer, a button,
// a key, a redraw, the close button), the wait reads it at once, doing what
// a round of the thread does, and the player's input reaches the game as
// it reached it from the thread. The one part of a round that counts
// rounds, the library's moving of the real pointer to its own after a
// while, is off (watch_player()). A held thread sends nothing to the X
// server either: the wait sends what the game drew.
bool library_held = false;

void release_library() {
    if (!library_held) return;
    library_held = false;
    _unix_bg_man->enable_interrupts();
}

// What a round of the library's thread does: reads what came from the
// display, and hands it on (the pointer, the buttons, the keys, a redraw,
// the close button).
void read_display() { _xwin_handle_input(); }

// Holds the thread, where there is a display, sends the X server what the
// game has drawn, and reads what Xlib has already taken off the connection.
// The display's connection, to watch; -1 where there is none.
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
    if (queued > 0) read_display();
    return fd;
}

int millis_until(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// One sleep of a waiting loop: until a tick or an act of the player writes
// to the pipe, something comes from the display, or `timeout_ms` passes.
// False where the loop cannot sleep at all.
bool sleep_once(int timeout_ms) {
    if (wake_pipe[0] < 0) return false;
    const int display = hold_library();
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {display, POLLIN, 0}};
    const int n = poll(fds, display >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && display >= 0 && fds[1].revents) read_display();
    return true;
}

}  // namespace

void tick() {
    if (ticks_wake) wake();
}

void player_acted() {
    ++acts;
    wake();
}

void watch_player() {
    open_pipe();
    mouse_callback = on_mouse;  // the keys: window::open()
    // The library starts by following the pointer by its moves, and only
    // a number of its rounds later by where it is, putting the real pointer
    // where its own stands at that moment: a move of the pointer that came
    // just before is undone (the pointer jumps back, and the game never
    // sees the move). Held, the thread makes no rounds to count. The game
    // follows the pointer as it is from the start instead.
    if (_xwin.display) {
        XLOCK();
        _xwin.mouse_warped = 0;
        XUNLOCK();
    }
}

Wait::Wait(std::chrono::milliseconds longest) : longest_(longest), seen_(acts) { open_pipe(); }

void Wait::until(const std::function<bool()>& due) {
    const auto deadline = Clock::now() + longest_;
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
        if (!sleep_once(replay ? recording::due_in_ms() : millis_until(deadline))) break;
    }
    // The thread stays held through the pass: nothing of it is needed to
    // step and draw, and what comes meanwhile is read at the next wait.
    seen_ = acts;
}

void rest(std::chrono::milliseconds ms) {
    if (recording::headless()) return;  // a replay with --fast does not wait
    const auto deadline = Clock::now() + ms;
    while (Clock::now() < deadline) {
        if (wake_pipe[0] >= 0) drain();
        if (!sleep_once(millis_until(deadline))) {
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
