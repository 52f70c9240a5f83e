// What only a running program shows: how fast its world advances, measured
// over seconds of play; the exact colours of its window; whether its random
// play starts afresh in every run; and snake's pointer.
#include "programs.h"
#include "views.h"
#include "xdrive.h"

#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace xdrive;
using namespace views;
using Clock = std::chrono::steady_clock;

// --- Reading pictures ---------------------------------------------------

// How a colour made with makecol() in a program of `depth` bits (16 or 32)
// shows in a window on a 24-bit display. The library widens the pixels of a
// 16-bit screen for such a window with its colour conversion to 32 bits,
// which differs from getg16(): 202, not 203, for the green of 200.
Rgb as_shown(int depth, const Rgb& c) {
    headless::install();
    std::uint32_t shown = makecol_depth(depth, c.r, c.g, c.b);
    if (depth == 16) {
        std::uint16_t pixel = static_cast<std::uint16_t>(shown);
        GRAPHICS_RECT from{1, 1, sizeof pixel, &pixel}, to{1, 1, sizeof shown, &shown};
        COLORCONV_BLITTER_FUNC* convert = _get_colorconv_blitter(16, 32);
        convert(&from, &to);
        _release_colorconv_blitter(convert);
    }
    return {getr32(shown), getg32(shown), getb32(shown)};
}

// A capture of the part (x, y, w, h) of the window and the moment it was
// taken, in seconds from `start`. A measurement looks often, but at a small
// part and with a pause between looks: full pictures in a tight loop keep
// the display busy and slow the program's frames down, and gallery's step
// rate goes up with its frames' length.
struct Shot {
    double t;
    Image image;
    // Whether the capture took long enough to leave its moment in doubt:
    // it falls somewhere within it.
    bool slow = false;
};
Shot look(Game& game, Clock::time_point start, int x, int y, int w, int h) {
    pause(10ms);
    const auto before = Clock::now();
    Image image = game.capture(x, y, w, h);
    const auto after = Clock::now();
    return {std::chrono::duration<double>((before - start) + (after - before) / 2).count(), std::move(image),
            after - before > 40ms};
}


// The straight line through (t, v) samples by least squares.
struct Line {
    double slope, intercept;
};
Line fit(const std::vector<std::pair<double, double>>& points) {
    double st = 0, sv = 0, stt = 0, stv = 0;
    const double n = static_cast<double>(points.size());
    for (auto [t, v] : points) {
        st += t;
        sv += v;
        stt += t * t;
        stv += t * v;
    }
    const double slope = (n * stv - st * sv) / (n * stt - st * st);
    return {slope, (sv - slope * st) / n};
}

// The line through the samples that are not behind: a program starved for
// a moment still shows an older frame, whose value lies behind the line and
// never ahead of it. Samples more than `lag` behind the line are left out,
// and the line fitted again, as long as most of them stay.
Line fit_ahead(std::vector<std::pair<double, double>> points, double lag) {
    for (;;) {
        const Line l = fit(points);
        std::vector<std::pair<double, double>> kept;
        for (auto [t, v] : points)
            if (v >= l.slope * t + l.intercept - lag) kept.push_back({t, v});
        if (kept.size() == points.size() || kept.size() * 3 < points.size() * 2) return l;
        points = std::move(kept);
    }
}

double span(const std::vector<std::pair<double, double>>& points) {
    return points.empty() ? 0 : points.back().first - points.front().first;
}

// --- Step rates -------------------------------------------------------------

// The steps a second that a run's observations allow: a range where the
// observable leaves a factor open (gallery's speed factor and difficulty),
// one value where it does not.
struct Measured {
    double lo = 0, hi = 0;
    std::string how;
};

// gallery: a face falls `speed` pixels a step, speed = difficulty at its
// spawn x 0.99..1.05, the difficulty 4.0 at the start and 0.0016 more every
// step. One face is followed from the top of the field to the bottom.
void measure_gallery(Game& game, Clock::time_point launch, Measured& m) {
    ASSERT_TRUE(game.wait_window());
    // A face just come in, in whole pictures; then only its column.
    std::optional<int> column;
    while (!column) {
        ASSERT_TRUE(game.running());
        point(game, 0, 479);  // the crosshair out of the faces' way
        Shot shot = look(game, launch, 0, 0, 640, 480);
        ASSERT_LT(shot.t, 40) << "no face came";
        pause(40ms);
        for (const auto& f : gallery::faces(shot.image))
            if (f.top < 100) column = f.x;
    }
    std::vector<std::pair<double, double>> tops;  // (seconds, top row)
    double last_seen = 0;
    while (game.running()) {
        Shot shot = look(game, launch, *column - 16, 0, 32, 480);
        if (shot.image.width == 0) break;
        const auto faces = gallery::faces(shot.image);
        if (!faces.empty() && !shot.slow) {
            const int top = faces.back().top;  // the lowest
            if (!tops.empty() && top < tops.back().second) break;  // a later face in the same column
            tops.push_back({shot.t, top});
            last_seen = shot.t;
            if (top > 430) break;
        } else if (!tops.empty() && shot.t - last_seen > 1.0) {
            break;  // lost
        }
        ASSERT_LT(shot.t, 60) << "the face did not fall through";
    }
    ASSERT_GE(tops.size(), 10u) << "the face at column " << *column << " was seen too seldom";
    ASSERT_GT(span(tops), 1.0) << "the face was followed for too short a time";
    const Line l = fit_ahead(tops, 6);  // a step and a half
    // Its centre row is top + 16, and it started at row -20: that was its
    // spawn, and at most that long after the launch.
    const double spawned = (-20 - 16 - l.intercept) / l.slope;
    const double v = l.slope;  // pixels a second
    // The largest rate that v allows, with the smallest speed; with it, the
    // largest difficulty the face can have had, and so the smallest rate.
    m.hi = v / (0.99 * 4.0);
    const double difficulty = 4.0 + 0.0016 * m.hi * std::max(spawned, 0.0);
    m.lo = v / (1.05 * difficulty);
    std::ostringstream s;
    s << "a face at column " << *column << " fell " << v << " px/s (" << tops.size() << " looks over "
      << span(tops) << " s), spawned at most " << spawned << " s after the launch";
    m.how = s.str();
}

// snake: one point a 16 steps while the trail is led straight up.
void measure_snake(Game& game, Clock::time_point, Measured& m) {
    ASSERT_TRUE(game.wait_window());
    ASSERT_TRUE(snake::start(game, 312, 0)) << "play did not start";
    const auto start = Clock::now();
    // (seconds, score) when the score changed, from the first change seen.
    std::vector<std::pair<double, double>> points;
    std::optional<int> last;
    while (game.running() && points.size() < 8) {
        // The score's line, from column 540 on.
        Shot shot = look(game, start, 540, 466, 100, 8);
        if (shot.image.width == 0) break;
        ASSERT_LT(shot.t, 40) << "the score reached only " << last.value_or(-1);
        auto s = snake::score(shot.image, 540, 466);
        if (!s || shot.slow) continue;
        if (last && *s != *last) points.push_back({shot.t, static_cast<double>(*s)});
        last = s;
    }
    ASSERT_GE(points.size(), 4u);
    const double per_second = fit(points).slope;
    m.lo = m.hi = per_second * 16;
    std::ostringstream s;
    s << "the score rose by " << per_second << " points a second (" << points.size() << " points over "
      << span(points) << " s)";
    m.how = s.str();
}

// chase: from rest at (50, 50), pulled toward the pointer at (600, 50),
// after n steps the ball stands at x = 50 + 0.04 n (n + 1) on the same row.
void measure_chase(Game& game, Clock::time_point, Measured& m) {
    ASSERT_TRUE(game.wait_window());
    // The opening round starts before the window can be read: a new one
    // starts from the prompt with the pointer already in place.
    ASSERT_TRUE(chase::to_prompt(game)) << "no game-over prompt";
    point(game, 600, 50);
    game.click(Button::left);
    const auto start = Clock::now();
    std::vector<std::pair<double, double>> steps;  // (seconds, steps taken)
    bool cross_seen = false;
    while (game.running()) {
        // Rows 39 to 61: the ball's, and one more above and below.
        Shot shot = look(game, start, 0, 39, 640, 23);
        const Image& im = shot.image;
        if (im.width == 0) break;
        ASSERT_LT(shot.t, 10) << "the ball did not cross the field";
        auto at = [&](int x, int y) { return im.at(x, y - 39); };
        auto ball = [&](int x, int y) { return near(at(x, y), chase::ball); };  // whatever the depth
        auto cross = [&](int x, int y) { return near(at(x, y), chase::cross); };
        cross_seen = cross_seen || (cross(600, 50) && cross(590, 50) && cross(600, 40));
        // The ball's middle row: 21 pixels from x - 10 to x + 10, where a
        // pellet drawn over it does not cut the row short.
        int left = -1, right = -1;
        for (int x = 0; x < im.width; ++x)
            if (ball(x, 50)) {
                if (left < 0) left = x;
                right = x;
            }
        if (left < 0 || right - left != 20) continue;
        const int x = left + 10;
        ASSERT_TRUE(ball(x, 40) && ball(x, 60) && !ball(x, 39) && !ball(x, 61))
            << "the ball left row 50";
        if (x > 560) break;  // near the pointer
        if (x < 60) continue;  // too slow yet to tell the steps apart
        if (shot.slow) continue;
        // The drawn column is the whole part of x; half a pixel more is the
        // best guess of the rest.
        const double n = (std::sqrt(1 + 100 * (x + 0.5 - 50)) - 1) / 2;
        steps.push_back({shot.t, n});
    }
    ASSERT_TRUE(cross_seen) << "the cross never showed at the pointer, (600, 50)";
    ASSERT_GE(steps.size(), 10u);
    ASSERT_GT(span(steps), 0.8);
    m.lo = m.hi = fit_ahead(steps, 1.5).slope;
    std::ostringstream s;
    s << "the ball's column in " << steps.size() << " looks over " << span(steps) << " s";
    m.how = s.str();
}

struct RateCase {
    const char* name;
    double steps_per_second;
    // The share by which a measurement may fall short of it, or exceed it.
    double below, above;
    void (*measure)(Game&, Clock::time_point launch, Measured&);
};
void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

const RateCase rate_cases[] = {
    // gallery runs one step for every two timer ticks while the ticks come
    // one by one and a pass of its loop takes less than two. Ticks that come
    // late and together, or longer passes, give it more: k ticks at once
    // make k - 1 steps, so 40 a second at three, 45 at four; a loaded
    // machine gives it 31 to 35. A timer at twice its rate gives 60 or more.
    {"gallery", 30, 0.1, 0.5, measure_gallery},
    {"snake", 30, 0.1, 0.1, measure_snake},
    {"chase", 50, 0.1, 0.1, measure_chase},
};

class StepRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(StepRate, HoldsOverSecondsOfPlay) {
    const RateCase& c = GetParam();
    const Program* p = program(c.name);
    if (!p) GTEST_SKIP() << c.name << " is not built";
    const auto launch = Clock::now();
    Game game(p->path);
    Measured m;
    c.measure(game, launch, m);
    if (HasFatalFailure()) return;
    const double lowest = c.steps_per_second * (1 - c.below), highest = c.steps_per_second * (1 + c.above);
    std::ostringstream took;
    took << c.name << " took " << m.lo;
    if (m.hi != m.lo) took << " to " << m.hi;
    took << " steps a second, where " << lowest << " to " << highest << " would do: " << m.how;
    std::cout << took.str() << "\n";  // what a run measured, also when it passes
    EXPECT_TRUE(m.hi >= lowest && m.lo <= highest) << took.str();
}

INSTANTIATE_TEST_SUITE_P(Programs, StepRate, ::testing::ValuesIn(rate_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Colours ------------------------------------------------------------------

// A moment of a game and the colours that show in it.
struct Scene {
    const char* name;
    std::function<bool(Game&)> act;  // brings the game there; false when it did not come
    std::vector<Rgb> colours;         // as made by makecol()
};

struct ColourCase {
    const char* name;
    int depth;                 // the depth the program draws in
    std::vector<Rgb> palette;  // every colour it draws with
    std::vector<Scene> scenes;
};
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

const std::vector<ColourCase> colour_cases = {
    {"gallery",
     32,  // the desktop's depth: 32 on a 24-bit display
     {{0, 0, 0}, {200, 0, 0}, {255, 0, 0}, {255, 255, 255}, {255, 255, 0}, {50, 80, 255}, {0, 50, 255}, {255, 200, 0}},
     {{"a face falling",
       [](Game& game) {
           point(game, 320, 400);
           return true;
       },
       {{50, 80, 255}, {200, 0, 0}, {255, 0, 0}, {255, 255, 255}, {255, 255, 0}, {0, 0, 0}}}}},
    {"snake",
     32,
     {snake::yellow, snake::red, snake::black, snake::dark_blue, snake::white},
     {{"in play",
       [](Game& game) {
           // Up, until a point has been added above the start.
           return snake::start(game, 312, 0) &&
                  game.wait_until([](const Image& im) { return snake::score(im) >= 1 && snake::marker_shown(im); });
       },
       {snake::dark_blue, snake::yellow, snake::black}},
      {"over",
       [](Game& game) {
           point(game, 312, 479);  // back down onto that point
           return true;
       },
       {snake::red, snake::white, snake::black}}}},
    {"chase",
     chase::depth,
     {chase::black, chase::ball, chase::ball_light, chase::hunter, chase::hunter_light, chase::pellet,
      chase::pellet_light, chase::cross, chase::white},
     {{"in play", [](Game&) { return true; },
       {chase::ball, chase::ball_light, chase::hunter, chase::hunter_light, chase::pellet, chase::pellet_light,
        chase::cross, chase::white, chase::black}}}},
    {"rush",
     32,
     {rush::black, rush::ball, rush::target, rush::white},
     {{"a target out", [](Game&) { return true; }, {rush::black, rush::ball, rush::target, rush::white}}}},
};

class Colours : public ::testing::TestWithParam<ColourCase> {};

// The colours of a picture: how many pixels of each, and the first of them.
struct Uses {
    int pixels = 0;
    int x = 0, y = 0;
};
std::map<Rgb, Uses> colours_of(const Image& im) {
    std::map<Rgb, Uses> found;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            Uses& u = found.try_emplace(im.at(x, y), Uses{0, x, y}).first->second;
            ++u.pixels;
        }
    return found;
}

TEST_P(Colours, ShowAsTheProgramsDepthGivesThem) {
    const ColourCase& c = GetParam();
    const Program* p = program(c.name);
    if (!p) GTEST_SKIP() << c.name << " is not built";
    std::set<Rgb> palette;
    for (const Rgb& colour : c.palette) palette.insert(as_shown(c.depth, colour));
    Game game(p->path);
    ASSERT_TRUE(game.wait_window());
    for (const Scene& scene : c.scenes) {
        SCOPED_TRACE(scene.name);
        ASSERT_TRUE(scene.act(game)) << "did not come";
        // Found by its colours near enough; then told exactly.
        Image seen;
        const bool found = game.wait_until(
            [&](const Image& im) {
                return std::all_of(scene.colours.begin(), scene.colours.end(),
                                   [&](const Rgb& colour) { return im.count(0, 0, im.width, im.height, colour) > 0; });
            },
            30s, &seen);
        ASSERT_GT(seen.width, 0) << "no picture";
        const auto shown = colours_of(seen);
        std::ostringstream all;
        for (const auto& [colour, uses] : shown) all << " " << colour << " x" << uses.pixels;
        EXPECT_TRUE(found) << "did not show; the last picture had" << all.str();
        for (const auto& [colour, uses] : shown)
            EXPECT_TRUE(palette.count(colour))
                << colour << " is none of the program's colours at " << c.depth << " bits: " << uses.pixels
                << " pixels, the first at (" << uses.x << ", " << uses.y << ")";
        for (const Rgb& colour : scene.colours)
            EXPECT_TRUE(shown.count(as_shown(c.depth, colour)))
                << colour << ", shown as " << as_shown(c.depth, colour) << ", is missing";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Colours, ::testing::ValuesIn(colour_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Where random play starts ---------------------------------------------------

// The first random things of a run, in words.
using Start = std::set<std::string>;

std::string placed(const std::string& what, std::pair<int, int> p) {
    return what + " at (" + std::to_string(p.first) + ", " + std::to_string(p.second) + ")";
}

// The places of the things that `find` sees in the first picture that has
// any, in words.
Start first_seen(Game& game, const std::string& what,
                 const std::function<std::set<std::pair<int, int>>(const Image&)>& find) {
    Start s;
    game.wait_until(
        [&](const Image& im) {
            for (auto p : find(im)) s.insert(placed(what, p));
            return !s.empty();
        },
        20s);
    return s;
}

struct SeedCase {
    const char* name;
    bool seeded;  // from the time of day in seconds, or never
    std::function<Start(Game&)> first;  // empty when none showed
};
void PrintTo(const SeedCase& c, std::ostream* out) { *out << c.name; }

std::string describe(const Start& s) {
    std::string out;
    for (const std::string& thing : s) out += (out.empty() ? "" : ", ") + thing;
    return s.empty() ? "nothing" : out;
}

const SeedCase seed_cases[] = {
    // The first face's column; the lowest face in view is the oldest.
    {"gallery", true,
     [](Game& game) {
         Start s;
         game.wait_until(
             [&](const Image& im) {
                 const auto faces = gallery::faces(im);
                 if (faces.empty()) return false;
                 auto lowest = std::max_element(faces.begin(), faces.end(),
                                                [](const auto& a, const auto& b) { return a.top < b.top; });
                 s.insert("a face in column " + std::to_string(lowest->x));
                 return true;
             },
             30s);
         return s;
     }},
    // The pellets of the first picture that has any: the round's first
    // pellet, and at most the next one with it.
    {"chase", true, [](Game& game) { return first_seen(game, "a pellet", chase::pellets); }},
    // The first target, 41 frames in.
    {"rush", false, [](Game& game) { return first_seen(game, "a target", rush::targets); }},
};

class Seeding : public ::testing::TestWithParam<SeedCase> {};

TEST_P(Seeding, RunsInLaterSecondsStartAsTheSeedSays) {
    const SeedCase& c = GetParam();
    const Program* p = program(c.name);
    if (!p) GTEST_SKIP() << c.name << " is not built";
    auto run = [&] {
        Game game(p->path);
        if (!game.wait_window()) {
            ADD_FAILURE() << "no window";
            return Start{};
        }
        Start s = c.first(game);
        EXPECT_FALSE(s.empty()) << "nothing random showed";
        // The next run starts in a later second than this one seeded in.
        const std::time_t now = std::time(nullptr);
        while (std::time(nullptr) == now) pause(20ms);
        return s;
    };
    std::vector<Start> starts{run(), run()};
    if (HasFailure()) return;
    auto alike = [](const Start& a, const Start& b) {
        return std::any_of(a.begin(), a.end(), [&](const std::string& thing) { return b.count(thing) > 0; });
    };
    if (c.seeded) {
        // Two seeds can give the same first column by chance (1 in 601):
        // a third run settles it.
        if (alike(starts[0], starts[1])) starts.push_back(run());
        std::string all;
        for (const Start& s : starts) all += (all.empty() ? "" : " / ") + describe(s);
        EXPECT_FALSE(alike(starts[0], starts.back()) && alike(starts[1], starts.back()))
            << "runs in different seconds start alike: " << all;
    } else {
        EXPECT_EQ(starts[0], starts[1]) << "runs start differently: " << describe(starts[0]) << " / "
                                        << describe(starts[1]);
        EXPECT_EQ(describe(starts[0]), "a target at (58, 258)");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Seeding, ::testing::ValuesIn(seed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- snake's pointer ---------------------------------------------------------------

// The library draws snake's pointer into the window, and takes it away only
// for the blit of each frame: it shows, whole, where the pointer is, and
// keeps showing while the pointer rests; nothing of it stays behind where it
// was before. Without that pair around the blit, the frames cover it and it
// shows nowhere.
TEST(SnakePointer, ShowsWholeWhereThePointerRestsAndNowhereElse) {
    const Program* p = program("snake");
    if (!p) GTEST_SKIP() << "snake is not built";
    Game game(p->path);
    ASSERT_TRUE(game.wait_window());
    ASSERT_TRUE(game.wait_until(snake::waiting, 10s));
    const std::pair<int, int> places[] = {{500, 100}, {150, 300}, {420, 380}};
    for (auto [x, y] : places) {
        SCOPED_TRACE("pointer at (" + std::to_string(x) + ", " + std::to_string(y) + ")");
        point(game, x, y);
        // A move has the library draw the pointer anew. Hidden for the blit
        // of each frame, it is missing from some pictures: it must show again
        // a second after it first showed, with the pointer at rest.
        std::optional<Clock::time_point> first;
        std::string why;
        const bool shown = game.wait_until(
            [&](const Image& im) {
                if (!snake::pointer_at(im, x, y, &why)) return false;
                if (!first) first = Clock::now();
                return Clock::now() - *first >= 1s;
            },
            20s);
        ASSERT_TRUE(first) << "the pointer never showed whole at its place: " << why;
        ASSERT_TRUE(shown) << "the pointer did not keep showing while it rested: " << why;
    }
}

}  // namespace
