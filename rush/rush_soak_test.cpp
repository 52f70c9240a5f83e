// Long seeded runs of rush with random pointer motion and buttons, checking
// the game's invariants after every frame.
#include "headless.h"
#include "rand15.h"
#include "rush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace {

class RushSoak : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(32);
        rush::buffer = create_bitmap(640, 480);
        rush::reset_state();
    }
    void TearDown() override { destroy_bitmap(rush::buffer); }

    // Moves the ball toward (px, py) and checks that it stays on the segment
    // from where it was, at most 99 pixels along the longer axis, and lands
    // on the pointer when that is in reach.
    static void move_and_check(int px, int py) {
        const int sx = rush::ball_x, sy = rush::ball_y;
        headless::set_mouse(px, py);
        rush::move_ball();
        const int bx = rush::ball_x, by = rush::ball_y;
        const int n = std::max(std::abs(px - sx), std::abs(py - sy));
        const int moved = std::max(std::abs(bx - sx), std::abs(by - sy));
        ASSERT_EQ(moved, std::min(n, 99)) << sx << "," << sy << " -> " << px << "," << py;
        ASSERT_GE(bx, std::min(sx, px));
        ASSERT_LE(bx, std::max(sx, px));
        ASSERT_GE(by, std::min(sy, py));
        ASSERT_LE(by, std::max(sy, py));
        // Distance from the line, in pixels along the shorter axis: below 1.
        const long cross = static_cast<long>(px - sx) * (by - sy) - static_cast<long>(py - sy) * (bx - sx);
        ASSERT_LT(std::abs(cross), std::max(n, 1)) << sx << "," << sy << " -> " << px << "," << py;
        if (n <= 99) {
            ASSERT_EQ(bx, px);
            ASSERT_EQ(by, py);
        }
    }
};

TEST_F(RushSoak, AMillionFramesOfRandomPlayKeepTheBallOnItsLineAndTheScoreBounded) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> x(0, 639), y(0, 479), buttons(0, 7), hold(1, 30);
    int px = 320, py = 240, frames_to_hold = 0;
    long games = 0;
    for (long frame = 0; frame < 1'000'000; ++frame) {
        if (rush::frames_left == 0) {
            ASSERT_LE(rush::score, 3900);
            rush::reset_state();
            ++games;
        }
        if (--frames_to_hold <= 0) {
            px = x(random);
            py = y(random);
            frames_to_hold = hold(random);
        }
        mouse_b = buttons(random);  // the buttons play no part
        const int score_before = rush::score;
        move_and_check(px, py);
        if (HasFatalFailure()) return;
        rush::spawn_tick();
        rush::collect_targets();
        --rush::frames_left;
        ASSERT_EQ(rush::score % 100, 0);
        ASSERT_GE(rush::score, score_before);
        ASSERT_LE(rush::score, 3900);
        ASSERT_GE(rush::spawn_timer, 0);
        ASSERT_LE(rush::spawn_timer, 40);
    }
    EXPECT_EQ(rush::frames_left, 0);
    EXPECT_EQ(games + 1, 1'000'000 / 1600);
}

TEST_F(RushSoak, PointerOnEveryEdgeAndCornerWithEveryButtonCombination) {
    const int spots[][2] = {{0, 0},     {639, 0},   {0, 479}, {639, 479}, {320, 0},
                            {0, 240},   {639, 240}, {320, 479}, {320, 240}};
    for (auto [sx, sy] : spots) {
        for (auto [px, py] : spots) {
            for (int b = 0; b <= 7; ++b) {
                rush::ball_x = sx;
                rush::ball_y = sy;
                mouse_b = b;
                for (int frame = 0; frame < 7; ++frame) {
                    move_and_check(px, py);
                    if (HasFatalFailure()) return;
                }
                ASSERT_EQ(rush::ball_x, px);
                ASSERT_EQ(rush::ball_y, py);
            }
        }
    }
}

}  // namespace
