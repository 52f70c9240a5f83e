// The wait between a loop's passes: asleep until its step is due or the
// player acts, through the library's own callbacks.
#include "pace.h"
#include "window.h"

#include "desktop.h"

#include <allegro.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<int> ticks{0};

// Longer than any test: a wait here ends by its cause alone.
constexpr auto forever = std::chrono::hours(1);

// What ends a wait, as the library and the game's timer bring it about.
struct Cause {
    const char* name;
    std::function<void()> happen;
};
void PrintTo(const Cause& c, std::ostream* out) { *out << c.name; }

const Cause causes[] = {
    {"tick",
     [] {
         ++ticks;
         pace::tick();
     }},
    {"pointer",
     [] {
         mouse_x = 100;
         mouse_callback(MOUSE_FLAG_MOVE);
     }},
    {"button",
     [] {
         mouse_b = 1;
         mouse_callback(MOUSE_FLAG_LEFT_DOWN);
     }},
    {"key", [] { keyboard_lowlevel_callback(KEY_ESC); }},
    {"close button", [] { desktop::close_button(); }},
    {"interrupt", [] { pace::interrupt(); }},
};

class Waits : public ::testing::TestWithParam<Cause> {
protected:
    void SetUp() override {
        ticks = 0;
        pace::watch_player();
        window::watch_keys();
    }
};

// Sleeps until the cause, and not before: a still game with no tick due
// makes no pass.
TEST_P(Waits, UntilItsCause) {
    pace::Wait wait(forever);
    std::atomic<int> passes{0};
    auto loop = std::async(std::launch::async, [&] {
        wait.until([] { return ticks > 0; });
        ++passes;
    });
    EXPECT_EQ(loop.wait_for(50ms), std::future_status::timeout) << "a pass with nothing new";
    EXPECT_EQ(passes, 0);
    GetParam().happen();
    ASSERT_EQ(loop.wait_for(10s), std::future_status::ready) << "still asleep after the " << GetParam().name;
    EXPECT_EQ(passes, 1);
}

INSTANTIATE_TEST_SUITE_P(Causes, Waits, ::testing::ValuesIn(causes),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

// What the player does while a pass runs ends the next wait at once; what
// he did before the last wait ended does not end the next one.
TEST(Wait, InputDuringAPassEndsTheNextWaitAtOnce) {
    pace::watch_player();
    window::watch_keys();
    pace::Wait wait(forever);
    mouse_callback(MOUSE_FLAG_MOVE);  // during the first pass
    auto first = std::async(std::launch::async, [&] { wait.for_player(); });
    ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
    first.get();

    auto second = std::async(std::launch::async, [&] { wait.for_player(); });
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout) << "woken by input it had already seen";
    keyboard_lowlevel_callback(KEY_A);
    ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
}

// With nothing new, a wait ends after a tenth of a second: a change of the
// input that came without a call would be seen that late at the most.
// Counted over two seconds, as waits a player would run one after another.
TEST(Wait, WithNothingNewEndsEveryTenthOfASecond) {
    pace::watch_player();
    pace::Wait wait;
    int ended = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2s) {
        wait.for_player();
        ++ended;
    }
    EXPECT_GE(ended, 8) << "a wait with nothing new lasts longer than a tenth of a second";
    EXPECT_LE(ended, 21) << "a wait with nothing new ends sooner than a tenth of a second";
}

}  // namespace
