#include "snake.h"

#include "desktop.h"
#include "headless.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using headless::Rgb;
using snake::Point;

constexpr Rgb yellow{255, 255, 0}, red{255, 0, 0}, black{0, 0, 0}, dark_blue{0, 0, 128},
    white{255, 255, 255};

const std::vector<Point> start_trail = {{280, 240}, {288, 240}, {296, 240}, {304, 240}, {312, 240}};

class Snake : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(32);  // before the game: it lays out its trail from SCREEN_W/SCREEN_H
        snake::ticks = 0;
        desktop::close_requested = false;
        snake::buffer = create_bitmap(640, 480);
        game = std::make_unique<snake::Game>();
    }
    void TearDown() override {
        game.reset();
        destroy_bitmap(snake::buffer);
        snake::buffer = nullptr;
    }

    // One step with the pointer at (x, y) and the left button as given.
    bool step(int x, int y, bool down) {
        headless::set_mouse(x, y, down ? 1 : 0);
        return game->update();
    }
    // A click: the press seen in one step, the release in the next.
    bool click(int px, int py, int rx, int ry) {
        bool first = step(px, py, true);
        bool second = step(rx, ry, false);
        return first && second;
    }
    // Starts play with a press at (x, y) and keeps the pointer there for
    // `steps` steps in all, the press included.
    void play(int x, int y, int steps) {
        step(x, y, true);
        for (int i = 1; i < steps; ++i) step(x, y, false);
    }
    // Makes the game over: straight left from the start collides on the 16th step.
    void crash() {
        play(0, 240, 16);
        ASSERT_TRUE(game->game_over);
    }

    Rgb at(int x, int y) { return headless::rgb_at(snake::buffer, x, y); }
    int count(const Rgb& colour) {
        int n = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) n += at(x, y) == colour;
        return n;
    }
    static int col(const Rgb& c) { return makecol(c.r, c.g, c.b); }
    // Where a text drawn centred on `x` starts, as the library places it.
    static int centred(int x, const char* text) { return x - text_length(font, text) / 2; }
    static int right_aligned(int x, const std::string& text) { return x - text_length(font, text.c_str()); }

    std::unique_ptr<snake::Game> game;
    std::optional<snake::Look> shown;  // the look of the frame shown last
    stops::Resume resume{snake::ticks, BPS_TO_TIMER(snake::steps_per_second)};
};

// --- The rules ---

TEST_F(Snake, StartsWaitingWithFivePointsLeftOfTheCentre) {
    EXPECT_EQ(game->trail, start_trail);
    EXPECT_EQ(game->grow_countdown, -1);
    EXPECT_EQ(game->score, 0);
    EXPECT_FALSE(game->game_over);
    EXPECT_EQ(game->press.x, -1);
    // Nothing moves until a press.
    for (int i = 0; i < 40; ++i) step(600, 100, false);
    EXPECT_EQ(game->trail, start_trail);
    EXPECT_EQ(game->grow_countdown, -1);
}

TEST_F(Snake, FirstStepPutsTheHeadOneTruncatedStepTowardThePointer) {
    const struct {
        Point pointer, head;
    } cases[] = {
        {{400, 240}, {320, 240}}, {{312, 100}, {312, 232}}, {{312, 400}, {312, 248}},
        {{400, 328}, {317, 245}}, {{224, 152}, {306, 234}},
        {{312, 240}, {320, 240}},  // on the newest point: atan2(0, 0) is 0, to the right
        {{0, 240}, {304, 240}},
    };
    for (const auto& c : cases) {
        game->reset();
        step(c.pointer.x, c.pointer.y, true);
        EXPECT_EQ(game->head, c.head) << "pointer " << c.pointer.x << "," << c.pointer.y;
        EXPECT_EQ(game->grow_countdown, 14);
        EXPECT_EQ(game->trail, start_trail);
    }
}

TEST_F(Snake, HeadCoordinatesTruncateTowardZeroNotDown) {
    game->trail.push_back({1, 100});
    game->grow_countdown = 5;
    step(0, 101, false);
    EXPECT_EQ(game->head, (Point{-4, 105}));  // 1 - 5.657 and 100 + 5.657
}

TEST_F(Snake, EveryStepReadsThePointerAnew) {
    step(400, 240, true);
    EXPECT_EQ(game->head, (Point{320, 240}));
    step(312, 100, true);
    EXPECT_EQ(game->head, (Point{312, 232}));
}

TEST_F(Snake, StraightLeftRunCollidesOnTheSixteenthStepWithScoreZero) {
    play(0, 240, 15);
    EXPECT_EQ(game->trail.size(), 5u);
    EXPECT_EQ(game->grow_countdown, 0);
    step(0, 240, false);  // the 16th step appends (304, 240), on an older point
    EXPECT_TRUE(game->game_over);
    EXPECT_EQ(game->score, 0);
    EXPECT_EQ(game->grow_countdown, -1);
    ASSERT_EQ(game->trail.size(), 6u);
    EXPECT_EQ(game->trail.back(), (Point{304, 240}));  // the colliding point stays
    EXPECT_EQ(game->head, (Point{296, 240}));  // still moved in the step that ended play

    // Play has stopped, and a press does not start it again.
    const auto trail = game->trail;
    play(600, 100, 40);
    EXPECT_EQ(game->trail, trail);
    EXPECT_TRUE(game->game_over);
    EXPECT_EQ(game->grow_countdown, -1);
}

TEST_F(Snake, StraightUpRunScoresAPointEverySixteenSteps) {
    play(312, 0, 16);
    EXPECT_FALSE(game->game_over);
    EXPECT_EQ(game->score, 1);
    EXPECT_EQ(game->trail.back(), (Point{312, 232}));  // about 11.3 from (304, 240)
    EXPECT_EQ(game->grow_countdown, 15);
    for (int i = 0; i < 32; ++i) step(312, 0, false);
    EXPECT_EQ(game->score, 3);
    EXPECT_EQ(game->trail.size(), 8u);
    EXPECT_EQ(game->trail.back(), (Point{312, 216}));
    EXPECT_EQ(game->head, (Point{312, 208}));
}

TEST_F(Snake, CollisionIsStrictlyUnderEightPixelsAndSkipsTheNewestTwo) {
    const struct {
        Point oldest;
        bool collides;
    } cases[] = {
        {{58, 50}, false},  // exactly 8 away
        {{57, 50}, true},   {{50, 50}, true}, {{55, 56}, true},  // 7.81
        {{55, 57}, false},  // 8.60
        {{50, 42}, false},  {{44, 45}, true},
    };
    for (const auto& c : cases) {
        game->trail = {c.oldest, {200, 200}, {300, 300}, {50, 50}};
        game->head = {50, 50};
        EXPECT_EQ(game->collides(), c.collides) << c.oldest.x << "," << c.oldest.y;
    }
    // The predecessor never counts, however close.
    game->trail = {{200, 200}, {300, 300}, {50, 50}, {50, 50}};
    EXPECT_FALSE(game->collides());
    // Nor does the newest point itself; every older one does.
    game->trail = {{300, 300}, {53, 50}, {200, 200}, {51, 50}, {50, 50}};
    EXPECT_TRUE(game->collides());
}

TEST_F(Snake, CollisionIsTheDistanceUnderEightForEveryNearOffset) {
    // Every offset of an old point round the head, near and far from the
    // origin, against the distance itself.
    for (Point at : {Point{50, 50}, {-7, 479}, {1'000'000, -1'000'000}})
        for (int dx = -12; dx <= 12; ++dx)
            for (int dy = -12; dy <= 12; ++dy) {
                game->head = at;
                game->trail = {{at.x + dx, at.y + dy}, {at.x + 40, at.y}, {at.x + 48, at.y}, at};
                EXPECT_EQ(game->collides(), std::sqrt(double(dx) * dx + double(dy) * dy) < 8.0)
                    << at.x << "," << at.y << " + " << dx << "," << dy;
            }
}

TEST_F(Snake, PressIsRecordedOnceAndItsReleaseSeenInALaterStep) {
    step(10, 20, true);
    EXPECT_EQ(game->press, (Point{10, 20}));
    step(30, 40, true);  // held: nothing new is recorded
    EXPECT_EQ(game->press, (Point{10, 20}));
    step(30, 40, false);
    EXPECT_EQ(game->press, (Point{-1, -1}));
    EXPECT_EQ(game->grow_countdown, 12);  // play started with the first press
}

TEST_F(Snake, ClickAreasNeedBothPressAndReleaseInside) {
    enum Outcome { nothing, restart, quit };
    const struct {
        Point press, release;
        Outcome outcome;
    } cases[] = {
        {{50, 470}, {50, 470}, quit},       {{0, 456}, {99, 479}, quit},
        {{99, 479}, {0, 456}, quit},        {{50, 470}, {150, 470}, restart},
        {{150, 470}, {50, 470}, restart},   {{100, 470}, {100, 470}, restart},
        {{199, 456}, {0, 479}, restart},    {{150, 479}, {150, 479}, restart},
        {{200, 470}, {200, 470}, nothing},  {{50, 470}, {200, 470}, nothing},
        {{200, 470}, {150, 470}, nothing},  {{50, 455}, {50, 455}, nothing},
        {{50, 456}, {50, 455}, nothing},    {{150, 455}, {150, 470}, nothing},
        {{50, 300}, {50, 470}, nothing},    {{150, 470}, {150, 300}, nothing},
        {{400, 470}, {400, 470}, nothing},
    };
    for (const auto& c : cases) {
        game->reset();
        crash();  // over, with a sixth point
        const std::string where = std::to_string(c.press.x) + "," + std::to_string(c.press.y) + " -> " +
                                  std::to_string(c.release.x) + "," + std::to_string(c.release.y);
        EXPECT_TRUE(step(c.press.x, c.press.y, true)) << where;
        const bool go_on = step(c.release.x, c.release.y, false);
        EXPECT_EQ(go_on, c.outcome != quit) << where;
        EXPECT_EQ(game->game_over, c.outcome != restart) << where;
        EXPECT_EQ(game->trail.size(), c.outcome == restart ? 5u : 6u) << where;
        if (c.outcome == quit) {
            // Nothing else happens in that step: the press stays, and the
            // next step sees the same click again.
            EXPECT_EQ(game->press, c.press) << where;
            EXPECT_FALSE(game->update()) << where;
        } else {
            EXPECT_EQ(game->press.x, -1) << where;
        }
    }
}

TEST_F(Snake, PressOnQuitWhileWaitingStartsPlayAndItsReleaseQuits) {
    EXPECT_TRUE(step(50, 470, true));
    EXPECT_EQ(game->grow_countdown, 14);
    EXPECT_FALSE(step(50, 470, false));
    EXPECT_EQ(game->grow_countdown, 14);  // the quitting step plays no more
}

TEST_F(Snake, RestartGoesBackToWaitingFromEveryState) {
    // Waiting: the press on Restart starts play, its release resets.
    EXPECT_TRUE(click(150, 470, 150, 470));
    EXPECT_EQ(game->grow_countdown, -1);
    EXPECT_EQ(game->trail, start_trail);

    // Running, with points scored.
    play(312, 0, 40);
    ASSERT_EQ(game->score, 2);
    EXPECT_TRUE(click(150, 470, 150, 470));
    EXPECT_EQ(game->grow_countdown, -1);
    EXPECT_EQ(game->score, 0);
    EXPECT_EQ(game->trail, start_trail);

    // Over: back to waiting, and the next press anywhere starts play.
    game->reset();
    crash();
    EXPECT_TRUE(click(150, 470, 150, 470));
    EXPECT_FALSE(game->game_over);
    EXPECT_EQ(game->grow_countdown, -1);
    EXPECT_EQ(game->score, 0);
    EXPECT_EQ(game->trail, start_trail);
    step(400, 240, true);
    EXPECT_EQ(game->grow_countdown, 14);
    EXPECT_EQ(game->head, (Point{320, 240}));
}

// --- The frame ---

// Counts the frames of a pass through the library's tables of drawing
// operations of the buffer and the screen: a frame drawn begins by clearing
// the buffer, a frame shown is a blit onto the screen.
class FrameCount {
public:
    FrameCount() : buffer_table_(*snake::buffer->vtable), screen_table_(*screen->vtable) {
        drawn = shown = 0;
        buffer_original = snake::buffer->vtable;
        screen_original = screen->vtable;
        buffer_table_.clear_to_color = [](BITMAP* bmp, int colour) {
            ++drawn;
            buffer_original->clear_to_color(bmp, colour);
        };
        // Between two memory bitmaps the library blits through the target's
        // blit_to_self; onto a screen of the display, through blit_from_memory.
        screen_table_.blit_from_memory = [](BITMAP* src, BITMAP* dst, int sx, int sy, int dx, int dy, int w, int h) {
            ++shown;
            screen_original->blit_from_memory(src, dst, sx, sy, dx, dy, w, h);
        };
        screen_table_.blit_to_self = [](BITMAP* src, BITMAP* dst, int sx, int sy, int dx, int dy, int w, int h) {
            ++shown;
            screen_original->blit_to_self(src, dst, sx, sy, dx, dy, w, h);
        };
        snake::buffer->vtable = &buffer_table_;
        screen->vtable = &screen_table_;
    }
    ~FrameCount() {
        snake::buffer->vtable = buffer_original;
        screen->vtable = screen_original;
    }
    FrameCount(const FrameCount&) = delete;
    FrameCount& operator=(const FrameCount&) = delete;

    static inline int drawn = 0, shown = 0;

private:
    static inline GFX_VTABLE *buffer_original = nullptr, *screen_original = nullptr;
    GFX_VTABLE buffer_table_, screen_table_;
};

TEST_F(Snake, EveryPendingTickRunsOneStepBeforeTheFrame) {
    headless::set_mouse(0, 240, 1);  // held down far left: the 16th step crashes
    snake::ticks = 16;
    {
        FrameCount frames;
        EXPECT_TRUE(snake::pass(*game, shown, resume));
        EXPECT_EQ(FrameCount::drawn, 1) << "frames drawn in one pass";
        EXPECT_EQ(FrameCount::shown, 1) << "frames shown in one pass";
    }
    EXPECT_EQ(snake::ticks, 0);
    EXPECT_TRUE(game->game_over);
    EXPECT_EQ(headless::rgb_at(screen, 320, 100), red);  // one frame, after all 16 steps

    // A backlog of 40 ticks in play: all 40 steps run, none dropped or capped.
    game->reset();
    headless::set_mouse(312, 0, 1);  // straight up from the newest point
    snake::ticks = 40;
    EXPECT_TRUE(snake::catch_up(*game, resume));
    EXPECT_EQ(snake::ticks, 0);
    EXPECT_EQ(game->score, 2);           // appends on steps 16 and 32
    EXPECT_EQ(game->grow_countdown, 7);  // and 8 steps into the third cycle
}

TEST_F(Snake, StepsRunOnlyForTicks) {
    headless::set_mouse(400, 240, 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(snake::pass(*game, shown, resume));  // no tick pending
    EXPECT_EQ(game->grow_countdown, -1);
    EXPECT_EQ(headless::rgb_at(screen, 320, 100), yellow);
    snake::ticks = 5;
    snake::pass(*game, shown, resume);
    EXPECT_EQ(game->grow_countdown, 10);
    EXPECT_EQ(headless::rgb_at(screen, 324, 240), dark_blue);  // the head, shown
}

// The screens that wait for the player, before the first click and after
// the crash, show one frame and then none while the steps change nothing
// that shows; in play a frame shows whenever the head or the trail moved.
TEST_F(Snake, APassShowsAFrameOnlyWhenWhatShowsChanged) {
    FrameCount frames;
    auto pass_with = [&](int x, int y, int buttons, int ticks) {
        headless::set_mouse(x, y, buttons);
        snake::ticks = ticks;
        return snake::pass(*game, shown, resume);
    };
    EXPECT_TRUE(pass_with(400, 240, 0, 0));
    EXPECT_EQ(FrameCount::shown, 1) << "the first frame";
    for (int x : {100, 300, 500}) EXPECT_TRUE(pass_with(x, 100, 0, 2));
    EXPECT_EQ(FrameCount::shown, 1) << "before the first click, the pointer moving";

    EXPECT_TRUE(pass_with(400, 240, 1, 1));
    EXPECT_EQ(FrameCount::shown, 2) << "the click that starts play";
    EXPECT_TRUE(pass_with(400, 240, 1, 1));
    EXPECT_EQ(FrameCount::shown, 2) << "in play, with the pointer still";
    EXPECT_TRUE(pass_with(320, 400, 1, 1));
    EXPECT_EQ(FrameCount::shown, 3) << "in play, the head turned to the pointer";

    EXPECT_TRUE(pass_with(0, 240, 1, 32));  // far left: the trail runs back into itself
    ASSERT_TRUE(game->game_over);
    EXPECT_EQ(FrameCount::shown, 4);
    for (int x : {100, 300, 500}) EXPECT_TRUE(pass_with(x, 100, x == 300, 3));
    EXPECT_EQ(FrameCount::shown, 4) << "after the crash";
    EXPECT_EQ(FrameCount::drawn, FrameCount::shown);

    // Restart, clicked: the waiting screen of a new game.
    EXPECT_TRUE(pass_with(150, 470, 1, 1));
    EXPECT_TRUE(pass_with(150, 470, 0, 1));
    EXPECT_EQ(FrameCount::shown, 5);
    EXPECT_EQ(headless::rgb_at(screen, 320, 100), yellow);
}

TEST_F(Snake, AfterQuitThePendingStepsStillRunAndOneMoreFrameIsShown) {
    step(50, 470, true);
    play(312, 0, 1);  // nothing: the press is still pending
    headless::set_mouse(50, 470, 0);
    snake::ticks = 3;
    clear_bitmap(screen);
    EXPECT_FALSE(snake::pass(*game, shown, resume));
    EXPECT_EQ(snake::ticks, 0);
    EXPECT_EQ(headless::rgb_at(screen, 320, 100), yellow);
}

TEST_F(Snake, CloseButtonEndsTheLoopAfterItsPass) {
    snake::timer_tick();
    snake::timer_tick();
    EXPECT_EQ(snake::ticks, 2);
    headless::set_mouse(400, 240, 1);
    desktop::close_button();
    clear_bitmap(screen);
    EXPECT_FALSE(snake::pass(*game, shown, resume));
    EXPECT_EQ(snake::ticks, 0);
    EXPECT_EQ(game->grow_countdown, 13);
    EXPECT_EQ(headless::rgb_at(screen, 320, 100), yellow);
}

// --- The picture ---

TEST_F(Snake, WaitingFrameShowsTheBarScoreAndFiveRingsWithoutAHead) {
    game->draw(snake::buffer);
    EXPECT_EQ(at(320, 100), yellow);
    EXPECT_EQ(at(639, 479), yellow);
    // The bar: three lines, no fill, no left or bottom edge.
    for (int x : {0, 1, 50, 100, 199, 200}) EXPECT_EQ(at(x, 455), black) << x;
    EXPECT_EQ(at(201, 455), yellow);
    EXPECT_EQ(at(0, 454), yellow);
    for (int y : {455, 456, 470, 479}) {
        EXPECT_EQ(at(100, y), black) << y;
        EXPECT_EQ(at(200, y), black) << y;
        EXPECT_EQ(at(0, y + 1 > 479 ? 479 : y + 1), yellow) << y;
    }
    EXPECT_EQ(at(10, 460), yellow);
    EXPECT_EQ(at(50, 479), yellow);
    EXPECT_EQ(at(150, 479), yellow);
    std::string why;
    EXPECT_TRUE(headless::shows_text(snake::buffer, centred(50, "Quit"), 466, "Quit", col(black), &why)) << why;
    EXPECT_TRUE(headless::shows_text(snake::buffer, centred(150, "Restart"), 466, "Restart", col(black), &why))
        << why;
    EXPECT_TRUE(headless::shows_text(snake::buffer, right_aligned(634, "Score: 00"), 466, "Score: 00", col(black),
                                     &why))
        << why;
    // Rings of radius 4, outlines only.
    for (const Point& p : start_trail) {
        EXPECT_EQ(at(p.x, p.y - 4), black);
        EXPECT_EQ(at(p.x, p.y + 4), black);
        EXPECT_EQ(at(p.x, p.y), yellow);
        EXPECT_EQ(at(p.x, p.y - 5), yellow);
    }
    EXPECT_EQ(at(276, 240), black);
    EXPECT_EQ(at(275, 240), yellow);
    EXPECT_EQ(at(317, 240), yellow);
    EXPECT_EQ(count(dark_blue), 0);
    EXPECT_EQ(count(white), 0);
}

TEST_F(Snake, RunningFrameShowsTheHeadMarker) {
    play(312, 0, 20);  // one point appended, the head 8 above it
    game->draw(snake::buffer);
    EXPECT_EQ(at(320, 100), yellow);
    EXPECT_EQ(at(308, 232), black);  // the appended ring
    ASSERT_EQ(game->head, (Point{312, 224}));
    EXPECT_EQ(at(312, 220), dark_blue);
    EXPECT_EQ(at(316, 224), dark_blue);
    EXPECT_EQ(at(312, 224), yellow);
    EXPECT_GT(count(dark_blue), 20);
    std::string why;
    EXPECT_TRUE(headless::shows_text(snake::buffer, right_aligned(634, "Score: 01"), 466, "Score: 01", col(black),
                                     &why))
        << why;
}

TEST_F(Snake, OverFrameIsRedWithGameOverAndNoHead) {
    crash();
    game->draw(snake::buffer);
    EXPECT_EQ(at(320, 100), red);
    EXPECT_EQ(at(639, 479), red);
    EXPECT_EQ(at(0, 455), black);
    EXPECT_EQ(count(dark_blue), 0);
    EXPECT_EQ(at(300, 240), black);  // the colliding ring at (304, 240)
    std::string why;
    EXPECT_TRUE(headless::shows_text(snake::buffer, centred(320, "Game over"), 240, "Game over", col(white), &why))
        << why;
    EXPECT_TRUE(headless::shows_text(snake::buffer, right_aligned(634, "Score: 00"), 466, "Score: 00", col(black),
                                     &why))
        << why;
}

TEST_F(Snake, ScoreHasAtLeastTwoDigits) {
    for (auto [score, text] : {std::pair{0, "Score: 00"}, {7, "Score: 07"}, {123, "Score: 123"}}) {
        game->score = score;
        game->draw(snake::buffer);
        std::string why;
        EXPECT_TRUE(headless::shows_text(snake::buffer, right_aligned(634, text), 466, text, col(black), &why))
            << why;
    }
}

TEST_F(Snake, HeadRingIsDrawnOverTheTrailRings) {
    // The head half a step from the newest point: the two rings cross.
    game->trail.push_back({400, 300});
    game->grow_countdown = 9;
    game->head = {404, 300};
    game->draw(snake::buffer);
    // The pixels that both rings cover, each ring drawn alone.
    BITMAP* trail_ring = create_bitmap(640, 480);
    BITMAP* head_ring = create_bitmap(640, 480);
    clear_bitmap(trail_ring);
    clear_bitmap(head_ring);
    circle(trail_ring, 400, 300, snake::ring_radius, 1);
    circle(head_ring, 404, 300, snake::ring_radius, 1);
    int shared = 0;
    for (int y = 290; y <= 310; ++y)
        for (int x = 390; x <= 414; ++x)
            if (getpixel(trail_ring, x, y) && getpixel(head_ring, x, y)) {
                ++shared;
                EXPECT_EQ(at(x, y), dark_blue) << x << "," << y;
            }
    EXPECT_GT(shared, 0);
    EXPECT_EQ(at(396, 300), black);  // the trail ring where the head's is not
    destroy_bitmap(trail_ring);
    destroy_bitmap(head_ring);
}

TEST_F(Snake, HeadIsDrawnOverTheBarAndGameOverOverTheTrail) {
    game->grow_countdown = 3;
    game->head = {100, 455};
    game->draw(snake::buffer);
    EXPECT_EQ(at(96, 455), dark_blue);  // on the bar's top line
    EXPECT_EQ(at(100, 459), dark_blue);  // on the divider

    game->grow_countdown = -1;
    game->game_over = true;
    game->trail.push_back({330, 243});  // a ring through the text's box
    game->draw(snake::buffer);
    std::string why;
    EXPECT_TRUE(headless::shows_text(snake::buffer, centred(320, "Game over"), 240, "Game over", col(white), &why))
        << why;
    EXPECT_EQ(at(330, 247), black);  // the ring below the text's rows
}


TEST_F(Snake, TrailRingsArePixelForPixelWhatCircleDraws) {
    // Points all over the window and past its edges, and every position
    // of a ring across each edge and corner.
    std::vector<Point> points;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(-12, 651), y(-12, 491);
    for (int i = 0; i < 3000; ++i) points.push_back({x(random), y(random)});
    for (int d = -7; d <= 7; ++d)
        for (Point p : {Point{d, 100}, {639 + d, 100}, {100, d}, {100, 479 + d}, {d, d}, {639 + d, 479 + d},
                        {d, 479 - d}, {639 - d, d}, {40 + d, 30}, {599 + d, 449}, {13 + d, 7}, {312, 206 + d}})
            points.push_back(p);

    struct Target {
        const char* name;
        int depth;
        bool clipped, sub;
    };
    for (const Target t : {Target{"32-bit", 32, false, false}, {"32-bit with a clip rectangle", 32, true, false},
                           {"32-bit sub-bitmap", 32, false, true}, {"16-bit", 16, false, false}}) {
        BITMAP* drawn = create_bitmap_ex(t.depth, 640, 480);
        BITMAP* expected = create_bitmap_ex(t.depth, 640, 480);
        for (int py = 0; py < 480; ++py)
            for (int px = 0; px < 640; ++px)
                putpixel(expected, px, py, makecol_depth(t.depth, px % 256, py % 256, (px ^ py) % 256));
        blit(expected, drawn, 0, 0, 0, 0, 640, 480);
        BITMAP* a = t.sub ? create_sub_bitmap(drawn, 13, 7, 300, 200) : drawn;
        BITMAP* b = t.sub ? create_sub_bitmap(expected, 13, 7, 300, 200) : expected;
        if (t.clipped) {
            set_clip_rect(a, 40, 30, 599, 449);
            set_clip_rect(b, 40, 30, 599, 449);
        }
        const int colour = makecol_depth(t.depth, 12, 34, 56);
        snake::draw_rings(a, points, colour);
        for (const Point& p : points) circle(b, p.x, p.y, snake::ring_radius, colour);
        int differ = 0;
        for (int py = 0; py < 480; ++py)
            for (int px = 0; px < 640; ++px) differ += getpixel(drawn, px, py) != getpixel(expected, px, py);
        EXPECT_EQ(differ, 0) << t.name;
        if (t.sub) {
            destroy_bitmap(a);
            destroy_bitmap(b);
        }
        destroy_bitmap(drawn);
        destroy_bitmap(expected);
    }
}

// --- The sounds ---

TEST_F(Snake, EachEventMakesItsSoundInTheStepItHappens) {
    using namespace snake;
    struct Step {
        int x, y;
        bool down;
        std::vector<int> heard;
    };
    auto held = [](int x, int y, int n) { return std::vector<Step>(n, Step{x, y, false, {}}); };
    auto join = [](std::initializer_list<std::vector<Step>> parts) {
        std::vector<Step> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    const struct {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        // A point every 16 steps, quietly.
        {"a start and two points", join({{{312, 0, true, {sfx::start}}},
                                         held(312, 0, 14),
                                         {{312, 0, false, {sfx::point}}},
                                         held(312, 0, 15),
                                         {{312, 0, false, {sfx::point}}}})},
        {"the crash", join({{{0, 240, true, {sfx::start}}}, held(0, 240, 14), {{0, 240, false, {sfx::crash}}},
                            held(0, 240, 5)})},
        // The press on Restart starts play, and its release restarts.
        {"Restart", {{150, 470, true, {sfx::start}}, {150, 470, false, {sfx::start}}, {150, 470, false, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        game->reset();
        headless::set_mouse(0, 0, 0);
        headless::Heard heard(sounds);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            step(c.steps[i].x, c.steps[i].y, c.steps[i].down);
            EXPECT_EQ(heard.take(), c.steps[i].heard) << "step " << i + 1;
        }
    }
}

TEST_F(Snake, SoundsAreMadeAsKept) {
    // Changed only where a sound is meant to change.
    const std::uint64_t kept[snake::sfx::count] = {
        1269557824023292339ull,
        10574000312726546629ull,
        6038127836895920389ull,
    };
    EXPECT_EQ(headless::not_as_kept(snake::sounds, kept), "");
}

}  // namespace
