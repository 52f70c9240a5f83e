// rush, the built program, played in a virtual display with the real pointer.
#include "headless.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace xdrive;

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

    auto end = game.wait_exit(120s);
    ASSERT_TRUE(end) << "rush should end by itself after its 1600 frames";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->signal, 0);
}

}  // namespace
