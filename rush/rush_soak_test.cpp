// Long seeded runs of rush with random pointer motion and buttons, checking
// the game's invariants after every frame and its picture now and then, and
// that the buttons change nothing.
#include "headless.h"
#include "rand15.h"
#include "rush.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A fingerprint of everything a frame leaves behind, for comparing two runs:
// the ball, the score, the timers, the targets, and the picture when given.
struct Fingerprint {
    uint64_t hash = 1469598103934665603ull;
    void add(uint64_t v) {
        hash ^= v;
        hash *= 1099511628211ull;
    }
    void add_state() {
        for (int v : {rush::ball_x, rush::ball_y, rush::steps_taken, rush::score, rush::spawn_timer, rush::frames_left})
            add(static_cast<uint32_t>(v));
        for (const rush::Target& t : rush::targets) {
            add(static_cast<uint32_t>(t.x));
            add(static_cast<uint32_t>(t.y));
            add(t.active);
        }
    }
    void add_picture(BITMAP* bmp) {
        const auto bytes = static_cast<size_t>(bmp->w) * sizeof(uint32_t);
        for (int y = 0; y < bmp->h; ++y)
            add(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bmp->line[y]), bytes)));
    }
};

class RushSoak : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(32);
        rush::buffer = create_bitmap(640, 480);
        rand15::srand(1);
        rush::reset_state();
    }
    void TearDown() override { destroy_bitmap(rush::buffer); }

    // Checks that the ball's move from (sx, sy) toward (px, py) stays on the
    // segment, goes at most 99 pixels along the longer axis, and lands on
    // the pointer when that is in reach.
    static void check_move(int sx, int sy, int px, int py) {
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

    // Moves the ball with the pointer at (px, py) and the buttons `b`, and
    // checks the move.
    static void move_and_check(int px, int py, int b) {
        const int sx = rush::ball_x, sy = rush::ball_y;
        headless::set_mouse(px, py, b);
        rush::move_ball();
        check_move(sx, sy, px, py);
    }

    // A whole frame with the pointer at (px, py) and the buttons `b`: its
    // move checked, and, when asked, its picture, which shows the ball where
    // it stood before the move, the targets over it but none collected in
    // the frame, and the two texts over all.
    static void frame_and_check(int px, int py, int b, bool look = true) {
        const int sx = rush::ball_x, sy = rush::ball_y;
        rush::Target before[rush::target_slots];
        std::copy(std::begin(rush::targets), std::end(rush::targets), before);
        headless::set_mouse(px, py, b);
        rush::run_frame();
        check_move(sx, sy, px, py);
        if (!look || ::testing::Test::HasFatalFailure()) return;

        const int white = makecol(255, 255, 255), yellow = makecol(255, 200, 0), blue = makecol(0, 128, 255);
        char text[32];
        std::snprintf(text, sizeof text, "%i.%i sec left", rush::frames_left / 40, rush::frames_left % 40);
        std::string why;
        ASSERT_TRUE(headless::shows_text(screen, 0, 0, text, white, &why)) << why;
        ASSERT_TRUE(headless::shows_text(screen, 560, 0, std::to_string(rush::score) + " points", white, &why))
            << why;
        const int text_rows = text_height(font);
        for (const rush::Target& t : rush::targets)
            if (t.active && t.y >= text_rows) {
                ASSERT_EQ(getpixel(screen, t.x, t.y), yellow) << "target at " << t.x << "," << t.y;
            }
        for (int i = 0; i < rush::target_slots; ++i) {
            const rush::Target& gone = before[i];
            if (!gone.active || rush::targets[i].active || gone.y < text_rows) continue;
            bool covered = false;  // by a target still on the field
            for (const rush::Target& t : rush::targets)
                covered = covered || (t.active && std::abs(t.x - gone.x) <= 15 && std::abs(t.y - gone.y) <= 15);
            if (!covered) {
                ASSERT_NE(getpixel(screen, gone.x, gone.y), yellow)
                    << "collected target at " << gone.x << "," << gone.y;
            }
        }
        if (sy >= text_rows && sy < 480 && sx >= 0 && sx < 640) {
            const int p = getpixel(screen, sx, sy);
            ASSERT_TRUE(p == blue || p == yellow) << "the ball at " << sx << "," << sy << ": colour " << p;
        }
    }

    // A million frames of random play from a fresh game and generator, a
    // whole frame with its picture every thousandth, the rest without
    // drawing; the pointer's course is the same whether or not the buttons
    // are pressed. The fingerprint of every frame goes to `prints`.
    static void play_randomly(bool press_buttons, std::vector<uint64_t>& prints) {
        std::mt19937 random(20261212);
        std::uniform_int_distribution<int> x(0, 639), y(0, 479), buttons(0, 7), hold(1, 30);
        rand15::srand(1);
        rush::reset_state();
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
            const int b = buttons(random);
            const int score_before = rush::score;
            Fingerprint print;
            if (frame % 1000 == 0) {
                frame_and_check(px, py, press_buttons ? b : 0);
                print.add_picture(screen);
            } else {
                move_and_check(px, py, press_buttons ? b : 0);
                if (::testing::Test::HasFatalFailure()) return;
                rush::spawn_tick();
                rush::collect_targets();
                --rush::frames_left;
            }
            if (::testing::Test::HasFatalFailure()) {
                ADD_FAILURE() << "frame " << frame << (press_buttons ? ", with buttons" : "");
                return;
            }
            print.add_state();
            prints.push_back(print.hash);
            ASSERT_EQ(rush::score % 100, 0);
            ASSERT_GE(rush::score, score_before);
            ASSERT_LE(rush::score, 3900);
            ASSERT_GE(rush::spawn_timer, 0);
            ASSERT_LE(rush::spawn_timer, 40);
        }
        EXPECT_EQ(rush::frames_left, 0);
        EXPECT_EQ(games + 1, 1'000'000 / 1600);
    }
};

// The buttons play no part: the run with random buttons leaves every frame
// as the same run without them does.
TEST_F(RushSoak, AMillionFramesOfRandomPlayKeepTheBallOnItsLineAndTheScoreBounded) {
    std::vector<uint64_t> with_buttons, without;
    with_buttons.reserve(1'000'000);
    without.reserve(1'000'000);
    play_randomly(true, with_buttons);
    if (HasFatalFailure()) return;
    play_randomly(false, without);
    if (HasFatalFailure()) return;
    ASSERT_EQ(with_buttons.size(), without.size());
    const auto differ = std::mismatch(with_buttons.begin(), with_buttons.end(), without.begin());
    EXPECT_TRUE(differ.first == with_buttons.end())
        << "frame " << differ.first - with_buttons.begin() << " differs with the buttons pressed";
}

TEST_F(RushSoak, PointerOnEveryEdgeAndCornerWithEveryButtonCombination) {
    const int spots[][2] = {{0, 0},     {639, 0},   {0, 479}, {639, 479}, {320, 0},
                            {0, 240},   {639, 240}, {320, 479}, {320, 240}};
    for (auto [sx, sy] : spots) {
        for (auto [px, py] : spots) {
            std::vector<uint64_t> unpressed;
            for (int b = 0; b <= 7; ++b) {
                SCOPED_TRACE(testing::Message() << sx << "," << sy << " -> " << px << "," << py << ", buttons " << b);
                rand15::srand(5);
                rush::reset_state();
                rush::spawn_timer = 37;  // a target comes in the fourth frame
                rush::ball_x = sx;
                rush::ball_y = sy;
                std::vector<uint64_t> prints;
                for (int frame = 0; frame < 7; ++frame) {
                    frame_and_check(px, py, b, frame == 3 || frame == 6);  // a target comes in the fourth
                    if (HasFatalFailure()) return;
                    Fingerprint print;
                    print.add_state();
                    if (frame == 6) print.add_picture(screen);
                    prints.push_back(print.hash);
                }
                ASSERT_EQ(rush::ball_x, px);
                ASSERT_EQ(rush::ball_y, py);
                // The buttons play no part.
                if (b == 0)
                    unpressed = prints;
                else
                    ASSERT_EQ(prints, unpressed);
            }
        }
    }
}

}  // namespace
