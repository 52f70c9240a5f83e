// A loop that resumes after a stop: the timer's burst of the ticks of the
// stop is not played, whenever it comes; shorter stretches are caught up in
// full.
#include "stops.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace std::chrono_literals;
using stops::Clock;

// The two ways the games take their steps from the counter, each with a
// look before every read of it: one step a tick (snake, chase), and one
// fewer than the ticks that came, leaving the counter at -1 (gallery).
int one_a_tick(std::atomic<int>& ticks, stops::Resume& resume) {
    int steps = 0;
    while (resume.look(), ticks > 0) {
        ++steps;
        --ticks;
    }
    return steps;
}
int one_fewer(std::atomic<int>& ticks, stops::Resume& resume) {
    int steps = 0;
    resume.look();
    if (ticks > 0)
        while (ticks.fetch_sub(1) > 0) {
            ++steps;
            resume.look();
        }
    return steps;
}

// When the timer, held with the program, delivers the ticks of the stop:
// before the loop's first pass after it, after that pass's catch-up, half
// before and half after, or never (the library's own count of a very long
// stop wraps). Or the program stops just after a look at the clock, at the
// top of a catch-up or between its steps, and the burst comes as soon as it
// goes on: before the catch-up reads the counter again.
enum class Burst { before, after, split, never, after_a_look };
const char* const burst_names[] = {"before", "after", "split", "never", "after a look"};

// A loop making a pass every millisecond with a timer of 60 ticks a second,
// as the library runs it: every tick that falls due is delivered, late and
// all at once after a stop. The program is stopped for `stop` after 2
// seconds and then runs 3 seconds more. Returns the steps taken.
int steps_of_a_run(Clock::duration stop, Burst burst, int (*catch_up)(std::atomic<int>&, stops::Resume&)) {
    const long period = BPS_TO_TIMER(60);
    const auto tick = std::chrono::nanoseconds(static_cast<long long>(1e9 * period / TIMERS_PER_SECOND));
    Clock::time_point now{};
    Clock::time_point due = now + tick;
    std::atomic<int> ticks{0};
    auto deliver = [&](Clock::time_point until) {
        for (; due <= until; due += tick) ++ticks;
    };
    // Set, the program stops right after the next look at the clock.
    bool stop_after_a_look = false;
    stops::Resume resume(ticks, period, [&] {
        const Clock::time_point seen = now;
        if (stop_after_a_look) {
            stop_after_a_look = false;
            now += stop;
            deliver(now);
        }
        return seen;
    });
    int steps = 0;
    auto pass = [&](const std::function<void()>& after) {
        steps += catch_up(ticks, resume);
        after();
        now += 1ms;
    };
    auto nothing = [] {};
    const auto play = [&](Clock::duration d) {
        for (const auto end = now + d; now < end;) {
            deliver(now);
            pass(nothing);
        }
    };
    play(2s);
    const Clock::time_point back = now + stop;
    const auto half = back - stop / 2;
    if (burst == Burst::after_a_look)
        stop_after_a_look = true;
    else
        now = back;
    switch (burst) {
        case Burst::before: deliver(back); pass(nothing); break;
        case Burst::after: pass([&] { deliver(back); }); break;
        case Burst::split: deliver(half); pass([&] { deliver(back); }); break;
        case Burst::never: due = back + tick; pass(nothing); break;
        case Burst::after_a_look: pass(nothing); break;
    }
    play(3s);
    return steps;
}

TEST(Stops, TheTicksOfAStopAreNotPlayedWheneverTheTimerDeliversThem) {
    const struct {
        const char* name;
        int (*catch_up)(std::atomic<int>&, stops::Resume&);
        int steps;  // in 5 seconds of running
    } loops[] = {{"one step a tick", one_a_tick, 300}, {"one fewer than the ticks", one_fewer, 150}};
    const Burst bursts[] = {Burst::before, Burst::after, Burst::split, Burst::after_a_look};
    const Clock::duration lengths[] = {1s, 1500ms, 7s, 10min};
    for (const auto& loop : loops)
        for (Burst burst : bursts)
            for (auto stop : lengths) {
                SCOPED_TRACE(std::string(loop.name) + ", burst " + burst_names[static_cast<int>(burst)] +
                             ", a stop of " + std::to_string(std::chrono::duration<double>(stop).count()) + " s");
                const int steps = steps_of_a_run(stop, burst, loop.catch_up);
                // Those of the 5 seconds, and at most a couple of ticks' worth
                // of the stop (one fewer when gallery's catch-up splits it).
                EXPECT_GE(steps, loop.steps - 1);
                EXPECT_LE(steps, loop.steps + 2);
            }
}

TEST(Stops, AStretchShorterThanASecondIsCaughtUpStepForStep) {
    for (auto stop : {100ms, 500ms, 990ms})
        for (Burst burst : {Burst::before, Burst::after}) {
            SCOPED_TRACE(std::to_string(std::chrono::duration<double>(stop).count()) + " s");
            const int ticks_in_it = static_cast<int>(60 * std::chrono::duration<double>(stop).count());
            // Every tick of it a step; gallery's catch-up takes the burst as
            // k ticks at once, k - 1 steps.
            EXPECT_NEAR(steps_of_a_run(stop, burst, one_a_tick), 300 + ticks_in_it, 1);
            EXPECT_NEAR(steps_of_a_run(stop, burst, one_fewer), 150 + ticks_in_it - 1, 1);
        }
}

TEST(Stops, TicksThatNeverComeAreGivenBackASecondOn) {
    // The steps of the 3 seconds after the stop, less the second in which
    // the loop waited for the burst.
    EXPECT_NEAR(steps_of_a_run(40min, Burst::never, one_a_tick), 120 + 120, 2);
    EXPECT_NEAR(steps_of_a_run(40min, Burst::never, one_fewer), 60 + 60, 2);
}

TEST(Stops, StaleTicksAreTheWholeTicksOfTheStopLessOne) {
    const long period = BPS_TO_TIMER(50);  // 23863 units, 50.001 a second
    const struct {
        Clock::duration gap;
        int stale;
    } cases[] = {{0s, 0}, {999ms, 0}, {1s, 49}, {2s, 99}, {10s, 499}, {24h, 4320111}};
    for (const auto& c : cases)
        EXPECT_EQ(stops::stale_ticks(c.gap, period), c.stale) << std::chrono::duration<double>(c.gap).count();
}

// A wait for the player alone, with the timer stopped, is no stop: after
// it, the next look measures from itself, and no tick is taken off.
TEST(Stops, AWaitWithTheTimerStoppedIsNoStop) {
    for (bool restarted : {true, false}) {
        Clock::time_point now{};
        std::atomic<int> ticks{0};
        stops::Resume resume(ticks, BPS_TO_TIMER(30), [&] { return now; });
        resume.look();
        now += 5s;  // the wait: no tick came
        if (restarted) resume.restart();
        ticks = 1;  // the first tick after it
        resume.look();
        EXPECT_EQ(ticks, restarted ? 1 : 1 - stops::stale_ticks(5s, BPS_TO_TIMER(30))) << restarted;
    }
}

}  // namespace
