// rush, the built program, played in a virtual display with the real pointer.
#include "headless.h"
#include "views.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <regex>

#include <chrono>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

using namespace xdrive;
using Clock = std::chrono::steady_clock;

const Rgb ball_blue{0, 128, 255}, target_yellow{255, 200, 0}, white{255, 255, 255};

TEST(RushProgram, BallFollowsThePointerCollectsATargetAndTheGameEndsByItself) {
    Game game(PROGRAM);
    ASSERT_TRUE(game.wait_window());
    Image seen;
    std::string why;

    game.move(300, 200);
    EXPECT_TRUE(game.wait_until(
        [](const Image& im) { return near(im.at(300, 200), ball_blue) && near(im.at(314, 200), ball_blue); },
        10s, &seen))
        << "the ball should reach the pointer";
    EXPECT_TRUE(game.wait_until([&](const Image& im) { return shows_text(im, 560, 0, "0 points", white, &why); }, 5s))
        << why;

    // The first target of every game lands at (58, 258), 41 frames in.
    ASSERT_TRUE(game.wait_until([](const Image& im) { return near(im.at(58, 258), target_yellow); }, 20s, &seen))
        << "no target appeared";
    game.move(58, 258);
    EXPECT_TRUE(game.wait_until([&](const Image& im) { return shows_text(im, 560, 0, "100 points", white, &why); },
                                10s, &seen))
        << why;
    EXPECT_FALSE(near(seen.at(58, 243), target_yellow)) << "the collected target should be gone";

    // The end: the program closes right after its frame that shows 0.0 sec
    // left. The countdown's last ten seconds are watched to its end, and
    // they tell how long a frame of this run took; every frame is followed
    // by a sleep of 25 ms, so 80 of them take two seconds at least, and more
    // on a busy machine, which would slow the program's ending as much. A
    // wait after the countdown of seconds that no load shortens outlasts
    // them.
    struct Sighting {
        int frames_left;
        Clock::time_point at;
    };
    std::optional<Sighting> first, last;
    const auto deadline = Clock::now() + 120s;
    while (game.running() && Clock::now() < deadline) {
        const auto at = Clock::now();
        if (auto left = views::rush::countdown(game.capture(0, 0, 120, 8), 400)) {
            if (!first) first = Sighting{*left, at};
            if (!last || last->frames_left != *left) last = Sighting{*left, at};  // when each count first showed
        }
        pause(5ms);
    }
    const auto ended = Clock::now();
    auto end = game.wait_exit(1s);
    ASSERT_TRUE(end) << "rush should end by itself after its 1600 frames";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->signal, 0);
    ASSERT_TRUE(first && last && first->frames_left - last->frames_left >= 40)
        << "too little of the countdown's end was seen to time a frame";
    const auto frame = (last->at - first->at) / (first->frames_left - last->frames_left);
    const auto after = ended - last->at;
    auto ms = [](auto d) { return std::chrono::duration_cast<Millis>(d).count(); };
    std::ostringstream timing;
    timing << "rush ended " << ms(after) << " ms after the countdown showed " << last->frames_left
         << " frames left, at " << ms(frame) << " ms a frame (timed over " << first->frames_left - last->frames_left
         << " frames)";
    std::cout << timing.str() << "\n";
    EXPECT_LT(after, 80 * frame) << timing.str() << ": it should close right after its last frame";

    // The game is kept among the best, with its recording, which replays.
    EXPECT_TRUE(std::regex_match(end->out, std::regex("rush: \\d+ points, 1st of your 1 best\n"))) << end->out;
    const auto kept = kept_games(PROGRAM, "rush");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_GE(kept[0].score, 100);
    EXPECT_EQ(replay_kept(PROGRAM, kept), "");
}

}  // namespace
