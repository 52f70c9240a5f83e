// The wait between a loop's passes in a real window, with the library's
// thread held as in play once a wait has begun: what the player does on the
// display (a move of the pointer, a button, a key) ends a wait whose
// backstop is an hour away, and reaches the game as it happened. A wait that
// did not read the display itself would sleep on until its backstop.
#include "pace.h"
#include "window.h"
#include "xdrive.h"

#include <allegro.h>
#include <gtest/gtest.h>
#include <stdlib.h>
// After the test library, whose names Xlib's macros would take.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;

// Longer than any test: a wait here ends by its cause alone.
constexpr auto forever = std::chrono::hours(1);

// One window for all the cases, as a game has, and a connection of the
// player's own that sends input to it (XTest).
class HeldWait : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<xdrive::VirtualDisplay>(1024, 768);
        setenv("DISPLAY", display_->name().c_str(), 1);
        ASSERT_EQ(allegro_init(), 0) << allegro_error;
        ASSERT_EQ(install_timer(), 0) << allegro_error;
        set_color_depth(32);
        ASSERT_EQ(set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0), 0) << allegro_error;
        ASSERT_EQ(install_keyboard(), 0) << allegro_error;
        ASSERT_GE(install_mouse(), 0) << allegro_error;
        pace::watch_player();
        window::watch_keys();
        player_ = XOpenDisplay(display_->name().c_str());
        ASSERT_NE(player_, nullptr);
        // The pointer over the window (at the screen's top left with no
        // window manager), and the library following it.
        move(10, 10);
        for (int i = 0; i < 200 && mouse_x != 10; ++i) rest(10);
        ASSERT_EQ(mouse_x, 10) << "the library never saw the pointer";
    }
    // The library ends at the program's exit, as in a game: after the wait
    // has let its thread go, and before the display goes.
    static void TearDownTestSuite() {
        if (player_) XCloseDisplay(player_);
        player_ = nullptr;
    }
    static void move(int x, int y) {
        XTestFakeMotionEvent(player_, -1, x, y, CurrentTime);
        XFlush(player_);
    }
    static void button(bool down) {
        XTestFakeButtonEvent(player_, 1, down ? True : False, CurrentTime);
        XFlush(player_);
    }
    static void keyboard(KeySym sym, bool down) {
        XTestFakeKeyEvent(player_, XKeysymToKeycode(player_, sym), down ? True : False, CurrentTime);
        XFlush(player_);
    }

    static std::unique_ptr<xdrive::VirtualDisplay> display_;
    static Display* player_;
};
std::unique_ptr<xdrive::VirtualDisplay> HeldWait::display_;
Display* HeldWait::player_ = nullptr;

// Whether a wait has ended within seconds. One that has not is ended from
// here, so that a test that fails ends too, and does not wait for its hour.
bool woken(std::future<void>& waiting) {
    const bool ended = waiting.wait_for(10s) == std::future_status::ready;
    if (!ended) pace::interrupt();
    waiting.get();
    return ended;
}

// Each cause, and what the game then reads.
TEST_F(HeldWait, EndsOnTheInputThatComesFromTheDisplay) {
    struct Cause {
        const char* name;
        std::function<void()> happen;
        std::function<bool()> seen;
    } causes[] = {
        {"a move of the pointer", [] { move(200, 150); }, [] { return mouse_x == 200 && mouse_y == 150; }},
        {"a press of a button", [] { button(true); }, [] { return (mouse_b & 1) != 0; }},
        {"a move with the button held", [] { move(250, 100); },
         [] { return mouse_x == 250 && mouse_y == 100 && (mouse_b & 1) != 0; }},
        {"its release", [] { button(false); }, [] { return mouse_b == 0; }},
        {"a press of a key", [] { keyboard(XK_a, true); }, [] { return key[KEY_A] != 0; }},
        {"its release", [] { keyboard(XK_a, false); }, [] { return key[KEY_A] == 0; }},
        {"another move", [] { move(300, 40); }, [] { return mouse_x == 300 && mouse_y == 40; }},
    };
    pace::Wait wait(forever);
    // A wait that nothing ends for a moment: the thread is held from here.
    pace::Wait still(50ms);
    still.for_player();
    for (const Cause& c : causes) {
        SCOPED_TRACE(c.name);
        auto waiting = std::async(std::launch::async, [&] { wait.for_player(); });
        EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "woken with nothing new";
        c.happen();
        ASSERT_TRUE(woken(waiting)) << "still asleep after " << c.name;
        EXPECT_TRUE(c.seen()) << "the game does not see it; mouse " << mouse_x << ", " << mouse_y << ", buttons "
                              << mouse_b;
    }
}

std::atomic<int> timer_calls{0};
void count_call() {
    ++timer_calls;
    pace::tick();
}

// A screen that waits for the player alone has the game's timer stopped:
// the library's timer thread would otherwise wake for every tick that no
// one counts. It runs again once the player has acted.
TEST_F(HeldWait, ForThePlayerAloneStopsTheGamesTimerUntilThePlayerActs) {
    const auto calls_come = [] {
        const int before = timer_calls;
        for (int i = 0; i < 1000 && timer_calls == before; ++i) rest(10);
        return timer_calls != before;
    };
    ASSERT_EQ(pace::start_timer(count_call, BPS_TO_TIMER(200)), 0);
    ASSERT_TRUE(calls_come()) << "the timer does not run";

    pace::Wait wait(forever);
    auto waiting = std::async(std::launch::async, [&] { wait.for_player(); });
    // Stopped once no call comes for 20 of its periods.
    int seen = timer_calls;
    for (int i = 0; i < 100; ++i) {
        rest(100);
        if (timer_calls == seen) break;
        seen = timer_calls;
    }
    rest(300);
    EXPECT_EQ(timer_calls, seen) << "the timer runs while the screen waits for the player";
    EXPECT_EQ(waiting.wait_for(0ms), std::future_status::timeout) << "the wait ended with nothing new";

    move(50, 60);
    ASSERT_TRUE(woken(waiting)) << "still asleep after a move";
    EXPECT_TRUE(calls_come()) << "the timer does not run again after the wait";
    remove_int(count_call);
}

}  // namespace
