#include "pace.h"

#include "library_thread.h"

#include <allegro.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

namespace pace {

namespace {

const Replay* replay = nullptr;  // paced_by()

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

// Set while a waiting loop's own thread reads the display (sleep_once()):
// the acts and interrupts that it reads are counted, and the loop looks at
// the counts before it sleeps again, so a byte would only wake it for
// nothing, a write and a read more for every move of the pointer.
thread_local bool reading_in_wait = false;

void wake() {
    if (reading_in_wait || !open_pipe()) return;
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

std::atomic<int> presses{0};

void on_mouse(int flags) {
    if (flags & MOUSE_FLAG_LEFT_DOWN) ++presses;
    player_acted();
}

// What interrupt() has been called for.
std::atomic<unsigned long> interrupts{0};

// The game's timer, as start_timer() installed it.
void (*timer_callback)() = nullptr;
long timer_period = 0;

int millis_until(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::max<decltype(left)>(left, 0));
}

// One sleep of a waiting loop: until a tick or an act of the player writes
// to the pipe, something comes from the display (where `watch_display`), or
// `timeout_ms` passes. What came from the display is read as it ends. False
// where the loop cannot sleep at all.
bool sleep_once(int timeout_ms, bool watch_display) {
    if (wake_pipe[0] < 0) return false;
    const int display = library_thread::hold();
    pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {display, POLLIN, 0}};
    const int n = poll(fds, display >= 0 && watch_display ? 2 : 1, timeout_ms);
    if (n < 0 && errno != EINTR) return false;
    reading_in_wait = true;
    if (watch_display) {
        if (n > 0 && display >= 0 && fds[1].revents) library_thread::read_display();
    } else {
        library_thread::read_pending();
    }
    reading_in_wait = false;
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

void paced_by(const Replay* r) { replay = r; }

void interrupt() {
    ++interrupts;
    wake();
}

int left_presses() { return presses; }

void watch_player() {
    open_pipe();
    mouse_callback = on_mouse;  // the keys: window::open()
    library_thread::follow_pointer_as_is();
}

int start_timer(void (*callback)(), long period) {
    timer_callback = callback;
    timer_period = period;
    return install_int_ex(callback, period);
}

Wait::Wait(std::chrono::milliseconds longest, Moves moves)
    : longest_(longest), moves_(moves), seen_(acts), seen_interrupts_(interrupts) {
    open_pipe();
}

void Wait::until(const std::function<bool()>& due) { wait(due, moves_ == Moves::wake); }

void Wait::wait(const std::function<bool()>& due, bool watch_display) {
    const auto deadline = Clock::now() + longest_;
    for (;;) {
        // Emptied before the look: a tick or an act after the look leaves a
        // byte that ends the poll below.
        if (wake_pipe[0] >= 0) drain();
        if (interrupts != seen_interrupts_) break;
        // In a replay the recording plays, at its own pace: the player's
        // input does not end the wait.
        if (replay ? replay->due() || due() : acts != seen_ || due()) break;
        if (!replay && Clock::now() >= deadline) break;
        if (!sleep_once(replay ? replay->due_in_ms() : millis_until(deadline), watch_display)) break;
    }
    // The library's thread stays held through the pass: nothing of it is
    // needed to step and draw, and what comes meanwhile is read at the next
    // wait.
    seen_ = acts;
    seen_interrupts_ = interrupts;
}

void rest(std::chrono::milliseconds ms) {
    if (replay && replay->without_display) return;  // a replay with --fast does not wait
    const auto deadline = Clock::now() + ms;
    while (Clock::now() < deadline) {
        if (wake_pipe[0] >= 0) drain();
        if (!sleep_once(millis_until(deadline), false)) {
            ::rest(static_cast<unsigned>(millis_until(deadline)));
            break;
        }
    }
}

void Wait::for_player() {
    // Stopped only where it runs: a replay with --fast has none.
    const bool stop_timer = timer_callback && !(replay && replay->without_display);
    if (stop_timer) remove_int(timer_callback);
    ticks_wake = false;
    wait([] { return false; }, true);
    ticks_wake = true;
    // The slot it had is free again: this cannot fail where it did not at
    // the start.
    if (stop_timer) (void)install_int_ex(timer_callback, timer_period);
}

}  // namespace pace
