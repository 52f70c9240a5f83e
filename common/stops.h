// A tick-paced loop that goes on where it stopped. While a program is held
// (Ctrl-Z and fg, SIGSTOP and SIGCONT, a debugger), the library's timer
// thread is held too; when it runs again it measures the whole time it did
// not run and calls the game's timer callback once for every tick of it, in
// one burst. Played, that backlog would run the game on through time in
// which it could be neither seen nor played. A Resume, asked before every
// look at the game's counter, notices such a stretch and takes the ticks it
// is worth off the counter, whether the burst comes before or after it
// noticed. Compiled into each program on its own.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

namespace stops {

// The library's timer thread measures on the monotonic clock, and so does
// this: the two agree on how long a stop lasted.
using Clock = std::chrono::steady_clock;

// A stretch of at least a second between two looks at the counter counts
// as a stop. Anything in which the program still runs keeps the loop from a
// look for far less: a slow frame, the start of a window, a busy machine's
// turns at the processor take milliseconds to tenths of a second, and
// those ticks are caught up step for step as before. A second is already
// 30 to 60 steps that no one saw (a falling face crosses a quarter of the
// window at the start of gallery), and a person's Ctrl-Z and fg, or a
// debugger's breakpoint, lasts longer than that.
constexpr Clock::duration threshold = std::chrono::seconds(1);

// The ticks that the timer, at one tick every `timer_period` units of the
// library's clock (BPS_TO_TIMER), is sure to have delivered for a stretch
// of `gap` without a look, and that the loop has not taken yet: the whole
// ticks of the stretch, less one, for a tick that the look before may still
// have let it take and for the rounding of the two clocks. 0 for a stretch
// shorter than the threshold.
int stale_ticks(Clock::duration gap, long timer_period);

class Resume {
public:
    // For the loop that takes its steps from `ticks`, raised by a timer of
    // period `timer_period` (library units). The measuring starts with the
    // first look: whatever came before the loop (start-up, a wait for the
    // player between rounds) is no stop.
    Resume(std::atomic<int>& ticks, long timer_period, std::function<Clock::time_point()> now = Clock::now);

    // Before every look at the counter, at the top of a pass and between
    // the steps of a catch-up: a program stopped just after a look, and
    // given its burst as it goes on, would otherwise play the burst in that
    // very catch-up. After a stop, takes the ticks of the stop off the
    // counter at once. Until the burst comes
    // the counter stands below what the loop leaves, and no step runs; the
    // burst brings it back. A burst smaller than reckoned (the library's
    // own count of a very long stop can wrap) leaves it low: a second on,
    // what did not come is given back, so the game never waits more than
    // that for ticks that will not come.
    void look();

    // After a wait in which the timer was stopped (pace::Wait::for_player()):
    // the measuring starts again with the next look, as at the first.
    void restart();

private:
    std::atomic<int>& ticks_;
    long timer_period_;
    std::function<Clock::time_point()> now_;
    std::optional<Clock::time_point> last_look_;
    std::optional<Clock::time_point> settle_at_;
};

}  // namespace stops
