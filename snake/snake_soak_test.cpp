// Long seeded runs of snake with random pointer motion and buttons, and the
// pointer on every edge and corner with every button combination in every
// state of the game, checking after every step that the state moved only as
// the rules allow.
#include "headless.h"
#include "snake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using snake::Point;

const std::vector<Point> start_trail = {{280, 240}, {288, 240}, {296, 240}, {304, 240}, {312, 240}};

std::string str(const Point& p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// The click rows of the bar.
bool in_bar(int y) { return y >= 456 && y <= 479; }

// Whether `to` can be the truncation of a point exactly 8 pixels from
// `from`: the circle of radius 8 round `from` meets the cell of real
// positions that truncate toward zero to `to`.
bool one_truncated_step(const Point& from, const Point& to) {
    auto cell = [](int q, double& lo, double& hi) {
        lo = q > 0 ? q : q - 1;
        hi = q < 0 ? q : q + 1;
    };
    double xlo, xhi, ylo, yhi;
    cell(to.x, xlo, xhi);
    cell(to.y, ylo, yhi);
    const double nx = std::clamp<double>(from.x, xlo, xhi) - from.x, ny = std::clamp<double>(from.y, ylo, yhi) - from.y;
    const double fx = std::max(std::abs(xlo - from.x), std::abs(xhi - from.x)),
                 fy = std::max(std::abs(ylo - from.y), std::abs(yhi - from.y));
    return nx * nx + ny * ny <= 64.0 && fx * fx + fy * fy >= 64.0;
}

// Whether `head` is the point 8 pixels from `from` toward the pointer (to
// the right when the pointer is on `from`), truncated toward zero; the
// direction is worked out here from the differences, not from angles, so
// a small tolerance allows for the last bit.
bool step_toward(const Point& from, int px, int py, const Point& head) {
    const double dx = px - from.x, dy = py - from.y, d = std::sqrt(dx * dx + dy * dy);
    const double rx = from.x + (d == 0 ? 8.0 : 8.0 * dx / d), ry = from.y + (d == 0 ? 0.0 : 8.0 * dy / d);
    auto truncates = [](double real, int whole) {
        const double eps = 1e-9;
        return std::abs(whole) <= std::abs(real) + eps && std::abs(real) - std::abs(whole) < 1 + eps &&
               (whole == 0 || (whole > 0) == (real > 0));
    };
    return truncates(rx, head.x) && truncates(ry, head.y);
}

// What a step is expected to do, from the state before it and the input it
// saw; the state after it is checked against that with ASSERTs.
struct Before {
    Point press;
    std::vector<Point> trail;
    int grow_countdown;
    Point head;
    int score;
    bool game_over;

    void take(const snake::Game& g) {
        press = g.press;
        trail = g.trail;  // reuses its storage
        grow_countdown = g.grow_countdown;
        head = g.head;
        score = g.score;
        game_over = g.game_over;
    }
};

enum class Event { none, quit, restart, start, append, crash };

// Runs one step with the pointer at (x, y) and the buttons `b`, and checks it.
Event checked_step(snake::Game& g, Before& before, int x, int y, int b) {
    before.take(g);
    headless::set_mouse(x, y, b);
    const bool go_on = g.update();
    const std::string input = "pointer " + str({x, y}) + " buttons " + std::to_string(b) + " press " +
                              str(before.press) + " countdown " + std::to_string(before.grow_countdown);
    Event event = Event::none;

    const bool pending = before.press.x != -1, down = b & 1;
    const bool clicked = pending && !down && in_bar(y) && in_bar(before.press.y);
    const bool quit = clicked && x <= 99 && before.press.x <= 99;
    const bool restart = clicked && !quit && x <= 199 && before.press.x <= 199;
    [&] {
        EXPECT_EQ(go_on, !quit) << input;
        if (quit) {  // nothing else happens in that step
            event = Event::quit;
            ASSERT_EQ(g.press, before.press) << input;
            ASSERT_EQ(g.trail, before.trail) << input;
            ASSERT_EQ(g.grow_countdown, before.grow_countdown) << input;
            ASSERT_EQ(g.head, before.head) << input;
            ASSERT_EQ(g.score, before.score) << input;
            ASSERT_EQ(g.game_over, before.game_over) << input;
            return;
        }
        if (restart) {
            event = Event::restart;
            ASSERT_EQ(g.trail, start_trail) << input;
            ASSERT_EQ(g.grow_countdown, -1) << input;
            ASSERT_EQ(g.score, 0) << input;
            ASSERT_FALSE(g.game_over) << input;
            ASSERT_EQ(g.press, (Point{-1, -1})) << input;
            ASSERT_EQ(g.head, before.head) << input;
            return;
        }

        // The press: recorded once, cleared by its release.
        if (!pending && down) {
            ASSERT_EQ(g.press, (Point{x, y})) << input;
        } else if (pending && !down) {
            ASSERT_EQ(g.press, (Point{-1, -1})) << input;
        } else {
            ASSERT_EQ(g.press, before.press) << input;
        }

        // Play: any press starts it while waiting, nothing else does.
        const bool start = !pending && down && before.grow_countdown == -1 && !before.game_over;
        if (before.grow_countdown == -1 && !start) {
            ASSERT_EQ(g.trail, before.trail) << input;
            ASSERT_EQ(g.grow_countdown, -1) << input;
            ASSERT_EQ(g.head, before.head) << input;
            ASSERT_EQ(g.score, before.score) << input;
            ASSERT_EQ(g.game_over, before.game_over) << input;
            return;
        }
        if (start) event = Event::start;
        const int countdown = start ? 15 : before.grow_countdown;
        ASSERT_FALSE(before.game_over) << input;
        if (countdown > 0) {  // the head swings; nothing is appended
            ASSERT_EQ(g.grow_countdown, countdown - 1) << input;
            ASSERT_EQ(g.trail, before.trail) << input;
            ASSERT_EQ(g.score, before.score) << input;
            ASSERT_FALSE(g.game_over) << input;
        } else {  // the head is appended, and only it: the trail only grows
            ASSERT_EQ(g.trail.size(), before.trail.size() + 1) << input;
            ASSERT_TRUE(std::equal(before.trail.begin(), before.trail.end(), g.trail.begin())) << input;
            const Point added = g.trail.back(), previous = before.trail.back();
            ASSERT_EQ(added, before.head) << input;
            ASSERT_TRUE(one_truncated_step(previous, added)) << str(previous) << " -> " << str(added);
            bool near = false;  // closer than 8 to any but the newest two
            for (size_t i = 0; i + 2 < g.trail.size(); ++i) {
                const long dx = g.trail[i].x - added.x, dy = g.trail[i].y - added.y;
                near = near || dx * dx + dy * dy < 64;
            }
            ASSERT_EQ(g.game_over, near) << input << " appended " << str(added);
            ASSERT_EQ(g.grow_countdown, near ? -1 : 15) << input;
            ASSERT_EQ(g.score, before.score + (near ? 0 : 1)) << input;
            event = near ? Event::crash : Event::append;
        }
        ASSERT_TRUE(step_toward(g.trail.back(), x, y, g.head))
            << input << " newest " << str(g.trail.back()) << " head " << str(g.head);
    }();
    if (::testing::Test::HasFatalFailure()) return event;

    // Whatever the step did: the score counts the points appended since the
    // start, less the one that crashed; the pointer never leaves the
    // window, so neither the trail nor the head gets more than one step
    // outside it.
    [&] {
        ASSERT_GE(g.trail.size(), 5u);
        ASSERT_EQ(g.score, static_cast<int>(g.trail.size()) - 5 - (g.game_over ? 1 : 0)) << input;
        ASSERT_GE(g.grow_countdown, -1);
        ASSERT_LE(g.grow_countdown, 15);
        ASSERT_TRUE(!g.game_over || g.grow_countdown == -1);
        for (const Point& p : {g.trail.back(), g.head}) {
            ASSERT_GE(p.x, -8) << str(p);
            ASSERT_LE(p.x, 647) << str(p);
            ASSERT_GE(p.y, -8) << str(p);
            ASSERT_LE(p.y, 487) << str(p);
        }
    }();
    return event;
}

// What a frame drawn into `bmp` must show of the game: the background of
// its state and, on a grid over the whole frame, nowhere the other one; the
// head ring in dark blue on its four outermost pixels while play runs, and
// no dark blue round the head otherwise; "Game over" in white once the game
// is over, and no white there otherwise; the score's glyphs in black unless
// the head ring lies over them; and the newest trail ring on its four
// outermost pixels, unless the head ring or the text covers them.
void check_frame(const snake::Game& g, BITMAP* bmp) {
    const auto yellow = static_cast<uint32_t>(makecol(255, 255, 0)), red = static_cast<uint32_t>(makecol(255, 0, 0)),
               dark_blue = static_cast<uint32_t>(makecol(0, 0, 128)),
               white = static_cast<uint32_t>(makecol(255, 255, 255)), black = static_cast<uint32_t>(makecol(0, 0, 0));
    auto pixel = [&](int x, int y) { return reinterpret_cast<const uint32_t*>(bmp->line[y])[x]; };
    auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < bmp->w && y < bmp->h; };
    // How many pixels of a box have colour c.
    auto count = [&](int x0, int y0, int x1, int y1, uint32_t c, int stride = 1) {
        long n = 0;
        for (int y = std::max(y0, 0); y <= std::min(y1, bmp->h - 1); y += stride)
            for (int x = std::max(x0, 0); x <= std::min(x1, bmp->w - 1); x += stride) n += pixel(x, y) == c;
        return n;
    };

    ASSERT_EQ(count(0, 0, bmp->w - 1, bmp->h - 1, g.game_over ? yellow : red, 3), 0)
        << (g.game_over ? "yellow in a frame of a game over" : "red in a frame of play");

    const bool running = g.grow_countdown != -1;
    const int hx = g.head.x, hy = g.head.y;
    if (running) {
        for (auto [x, y] : {std::pair{hx - 4, hy}, {hx + 4, hy}, {hx, hy - 4}, {hx, hy + 4}}) {
            if (inside(x, y)) {
                ASSERT_EQ(pixel(x, y), dark_blue) << "head ring at " << x << "," << y;
            }
        }
    } else {
        ASSERT_EQ(count(hx - 4, hy - 4, hx + 4, hy + 4, dark_blue), 0) << "a head ring while play does not run";
    }

    std::string why;
    const int gx = 320 - text_length(font, "Game over") / 2, gy = 240;
    if (g.game_over) {
        ASSERT_TRUE(headless::shows_text(bmp, gx, gy, "Game over", static_cast<int>(white), &why)) << why;
    } else {
        ASSERT_EQ(count(gx, gy, gx + text_length(font, "Game over") - 1, gy + 7, white), 0)
            << "white where \"Game over\" would stand, in a game not over";
    }

    char text[32];
    std::snprintf(text, sizeof text, "Score: %02d", g.score);
    const int tx = 634 - text_length(font, text), ty = 466;
    const bool head_over_text = running && hx + 4 >= tx && hx - 4 < 634 && hy + 4 >= ty && hy - 4 < ty + 8;
    if (!head_over_text) {
        ASSERT_TRUE(headless::shows_text_over(bmp, nullptr, tx, ty, text, static_cast<int>(black), &why)) << why;
    }

    const Point newest = g.trail.back();
    for (auto [x, y] : {std::pair{newest.x - 4, newest.y}, {newest.x + 4, newest.y}, {newest.x, newest.y - 4},
                        {newest.x, newest.y + 4}}) {
        if (inside(x, y)) {
            const uint32_t c = pixel(x, y);
            ASSERT_TRUE(c == black || c == dark_blue || c == white) << "newest trail ring at " << x << "," << y;
        }
    }
}

class SnakeSoak : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(32);
        snake::buffer = create_bitmap(640, 480);
    }
    void TearDown() override {
        destroy_bitmap(snake::buffer);
        snake::buffer = nullptr;
    }
};

TEST_F(SnakeSoak, AMillionStepsOfRandomPlayMoveOnlyAsTheRulesAllow) {
    std::mt19937 random(20260611);
    std::uniform_int_distribution<int> percent(0, 99), x(0, 639), y(0, 479), buttons(0, 7), hold(1, 40),
        bar_x(0, 260), near_bar_y(448, 479), bar_y(456, 479), restart_x(100, 199), edge(0, 3), stretch(200, 4000);
    std::uniform_real_distribution<double> turn(-0.12, 0.12);
    snake::Game game;
    Before before;
    int px = 320, py = 240, b = 0, steps_to_hold = 0, steps_in_mode = 0;
    bool wander = false;
    double heading = 0;
    long starts = 0, appends = 0, crashes = 0, restarts = 0, quits = 0, frames = 0;
    size_t longest = 0;
    for (long step = 0; step < 1'000'000; ++step) {
        if (--steps_in_mode <= 0) {
            wander = percent(random) < 60;
            steps_in_mode = stretch(random);
        }
        if (wander && game.grow_countdown == -1) {
            // A player who starts play at once and restarts after a crash.
            if (game.game_over) {
                px = restart_x(random);
                py = bar_y(random);
            }
            b = game.press.x == -1 ? 1 : 0;
        } else if (wander) {
            // The pointer leads the trail on a slowly turning course, away
            // from the edges: long games that end by crossing the trail.
            const Point newest = game.trail.back();
            heading += turn(random);
            const double to_middle = std::atan2(240.0 - newest.y, 320.0 - newest.x);
            if (newest.x < 60 || newest.x > 579 || newest.y < 60 || newest.y > 419)
                heading += 0.1 * std::sin(to_middle - heading);
            px = std::clamp(static_cast<int>(newest.x + 80 * std::cos(heading)), 0, 639);
            py = std::clamp(static_cast<int>(newest.y + 80 * std::sin(heading)), 0, 479);
        } else if (--steps_to_hold <= 0) {  // the pointer jumps, often to the bar or an edge
            const int kind = percent(random);
            px = x(random);
            py = y(random);
            if (kind < 25) {
                px = bar_x(random);
                py = near_bar_y(random);  // with the bar's top line and the rows above it
            } else if (kind < 40) {
                switch (edge(random)) {
                    case 0: px = 0; break;
                    case 1: px = 639; break;
                    case 2: py = 0; break;
                    default: py = 479;
                }
            }
            steps_to_hold = hold(random);
        }
        if (!(wander && game.grow_countdown == -1) && percent(random) < (wander ? 1 : 12)) b = buttons(random);
        switch (checked_step(game, before, px, py, b)) {
            case Event::start: ++starts; break;
            case Event::append: ++appends; break;
            case Event::crash: ++crashes; break;
            case Event::restart: ++restarts; break;
            case Event::quit:
                // The program would end here; the next run starts afresh.
                ++quits;
                game = snake::Game();
                break;
            case Event::none: break;
        }
        if (HasFatalFailure()) return;
        longest = std::max(longest, game.trail.size());
        if (step % 2'000 == 0) {  // now and then a frame of whatever state was reached
            game.draw(snake::buffer);
            check_frame(game, snake::buffer);
            if (HasFatalFailure()) {
                ADD_FAILURE() << "step " << step;
                return;
            }
            ++frames;
        }
    }
    // Many whole games, ended in every way.
    EXPECT_GT(starts, 2000);
    EXPECT_GT(crashes, 2000);
    EXPECT_GT(restarts, 2000);
    EXPECT_GT(quits, 200);
    EXPECT_GT(appends, 20'000);
    EXPECT_GT(longest, 100u);
    EXPECT_EQ(frames, 500);
}

// The states to try every input in: waiting, and for every spot, play led
// there from the start, then about to append, and over
// after circling the pointer there; every step on the way checked.
struct State {
    std::string name;
    snake::Game game;
};

std::vector<State> states_at(const std::vector<Point>& spots) {
    std::vector<State> states;
    states.push_back({"waiting", snake::Game()});
    Before before;
    for (const Point& spot : spots) {
        const std::string where = " near " + str(spot);
        snake::Game game;
        auto near_spot = [&] {
            const long dx = game.trail.back().x - spot.x, dy = game.trail.back().y - spot.y;
            return dx * dx + dy * dy <= 64;
        };
        // A press in the field starts play; the trail is led up or down out
        // of the row of the start first, then to the spot.
        checked_step(game, before, 320, 100, 1);
        const int waypoint_y = spot.y <= 240 ? 100 : 380;
        if (!near_spot())
            for (int step = 0; step < 80; ++step) checked_step(game, before, 320, waypoint_y, 0);
        for (int step = 0; step < 2000 && !near_spot(); ++step) checked_step(game, before, spot.x, spot.y, 0);
        if (::testing::Test::HasFatalFailure() || game.game_over || !near_spot()) {
            ADD_FAILURE() << "could not lead the trail" << where;
            return states;
        }
        states.push_back({"led" + where, game});
        while (game.grow_countdown > 0) checked_step(game, before, spot.x, spot.y, 0);
        states.push_back({"about to append" + where, game});
        for (int step = 0; step < 2000 && !game.game_over; ++step) checked_step(game, before, spot.x, spot.y, 0);
        if (::testing::Test::HasFatalFailure() || !game.game_over) {
            ADD_FAILURE() << "did not crash" << where;
            return states;
        }
        states.push_back({"over" + where, game});
    }
    return states;
}

TEST_F(SnakeSoak, EveryButtonCombinationWithThePointerOnEveryEdgeAndCornerInEveryState) {
    const std::vector<Point> spots = {{0, 0},     {639, 0},   {0, 479},   {639, 479}, {320, 0},  {0, 240},
                                      {639, 240}, {320, 479}, {320, 240}, {99, 456},  {100, 455}, {199, 479},
                                      {200, 479}, {0, 456}};
    const Point presses[] = {{-1, -1}, {50, 470}, {150, 470}, {400, 100}};  // none, Quit, Restart, field
    const std::vector<State> states = states_at(spots);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(states.size(), 1 + 3 * spots.size());
    Before before;
    for (const State& state : states) {
        for (const Point& press : presses) {
            for (const Point& pointer : spots) {
                for (int b = 0; b <= 7; ++b) {
                    snake::Game game = state.game;
                    game.press = press;
                    SCOPED_TRACE(state.name + ", press " + str(press) + ", pointer " + str(pointer) +
                                 ", buttons " + std::to_string(b));
                    // The combination held for a whole cycle of play and
                    // more, then let go; each step checked.
                    bool quit = false;
                    for (int step = 0; step < 18 && !quit; ++step)
                        quit = checked_step(game, before, pointer.x, pointer.y, b) == Event::quit;
                    for (int step = 0; step < 2 && !quit; ++step)
                        quit = checked_step(game, before, pointer.x, pointer.y, 0) == Event::quit;
                    if (HasFatalFailure()) return;
                    if (b == 7) {  // near the edges, rings are clipped
                        game.draw(snake::buffer);
                        check_frame(game, snake::buffer);
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

}  // namespace
