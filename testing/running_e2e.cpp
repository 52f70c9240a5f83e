// What only a running program shows: how fast its world advances, measured
// over seconds of play, also with short stops inside; the exact colours of
// its window; whether its random play starts afresh in every run; snake's
// pointer; and where a program stopped for seconds goes on.
#include "programs.h"
#include "views.h"
#include "watchdog.h"
#include "xdrive.h"

#include <allegro/internal/aintern.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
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

// The program's main thread as the scheduler counts it: seconds on a
// processor and seconds waiting for one.
struct Sched {
    double ran = 0, waited = 0;
};
std::optional<Sched> sched(int pid) {
    std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/schedstat"));
    long long ran = 0, waited = 0;
    if (!(in >> ran >> waited)) return std::nullopt;
    return Sched{ran / 1e9, waited / 1e9};
}

// Stretches in which the test itself held the program, from its SIGSTOP
// to its SIGCONT; one still open has no end yet.
class Holds {
public:
    // Holds begin once the measurement says that the program is in play.
    // A click given while the program is held can be lost (its press and
    // release both come before the game looks at the buttons), and the
    // ticks of a hold that takes in the start of a round come after the
    // round has dropped those of the wait before it: each would spoil
    // what a measurement takes from the click, and neither is play.
    void in_play() { in_play_ = true; }
    bool playing() const { return in_play_; }
    void stopped() {
        std::lock_guard<std::mutex> lock(mutex_);
        spans_.push_back({Clock::now(), Clock::time_point::max()});
    }
    void continued() {
        std::lock_guard<std::mutex> lock(mutex_);
        spans_.back().second = Clock::now();
    }
    // The longest of them, in seconds.
    double longest() const {
        std::lock_guard<std::mutex> lock(mutex_);
        double most = 0;
        for (auto [from, to] : spans_)
            if (to != Clock::time_point::max()) most = std::max(most, std::chrono::duration<double>(to - from).count());
        return most;
    }
    // Whether one of them reaches into from..to.
    bool overlap(Clock::time_point from, Clock::time_point to) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::any_of(spans_.begin(), spans_.end(), [&](auto s) { return s.first <= to && from <= s.second; });
    }

private:
    std::atomic<bool> in_play_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans_;
};

// A capture of the part (x, y, w, h) of the window and the moment it was
// taken, in seconds from the start.
struct Shot {
    double t;
    Image image;
    // Whether the picture shows the program's state at that moment: the
    // capture was quick, neither the program nor the display's server
    // waited for a processor for more than 30 ms since the look before (a
    // program that sleeps until its next step is due is not starved), and
    // it was not held near it. A starved program, one whose frames wait in
    // a busy display server, or a held one still shows an older frame, and
    // that would be taken for a slower world.
    bool trusted = false;
};

// The looks of one measurement, and how many of them were not trusted. A
// measurement looks often, but at a small part and with a pause between
// looks: full pictures in a tight loop keep the display busy and slow the
// program's frames down, and gallery's step rate goes up with its frames'
// length.
class Looks {
public:
    Looks(Game& game, Clock::time_point start, const Holds* holds = nullptr)
        : game_(game), start_(start), holds_(holds), server_(game.display().server_pid()),
          last_(sched(game.pid())), last_server_(server_ > 0 ? sched(server_) : std::nullopt) {}

    Shot take(int x, int y, int w, int h) {
        pause(10ms);
        const auto before = sched(game_.pid());
        const auto t0 = Clock::now();
        Image image = game_.capture(x, y, w, h);
        const auto t1 = Clock::now();
        pause(5ms);
        const auto after = sched(game_.pid());
        const auto server = server_ > 0 ? sched(server_) : std::nullopt;
        const bool server_served = server_ <= 0 || (server && last_server_ && server->waited - last_server_->waited <= 0.030);
        Shot shot{seconds(t0) + std::chrono::duration<double>(t1 - t0).count() / 2, std::move(image)};
        shot.trusted = t1 - t0 <= 40ms && last_ && before && after && after->waited - last_->waited <= 0.030 &&
                       server_served && !(holds_ && holds_->overlap(t0 - 100ms, t1));
        last_ = after;
        last_server_ = server;
        ++taken_;
        if (!shot.trusted) ++untrusted_;
        return shot;
    }
    double seconds(Clock::time_point t) const { return std::chrono::duration<double>(t - start_).count(); }
    double untrusted_share() const { return taken_ ? static_cast<double>(untrusted_) / taken_ : 0; }
    // "n looks, m of them not trusted"
    std::string told() const {
        return std::to_string(taken_) + " looks, " + std::to_string(untrusted_) + " of them not trusted";
    }

private:
    Game& game_;
    Clock::time_point start_;
    const Holds* holds_;
    int server_;
    std::optional<Sched> last_, last_server_;
    int taken_ = 0, untrusted_ = 0;
};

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
    // Why the looks were too few to tell a rate by, when they were: the
    // program was held, starved or kept waiting by its display for most
    // of them. Such a measurement is taken again.
    std::string spoiled;
    // The share of looks that were not trusted.
    double untrusted = 0;
};

// A measurement that ran out of time: spoiled when a quarter of its looks
// or more were untrusted (a program kept from running for a second or more
// takes that as a stop, and does not play it), a failure otherwise.
void too_slow(const Looks& looks, const std::string& what, Measured& m) {
    if (looks.untrusted_share() >= 0.25)
        m.spoiled = what + " in time; " + looks.told();
    else
        ADD_FAILURE() << what << " in time; " << looks.told();
}

// gallery: a face falls `speed` pixels a step, speed = difficulty at its
// spawn x 0.99..1.05, the difficulty 4.0 at the start and 0.0016 more every
// step. One face is followed from the top of the field to the bottom.
void measure_gallery(Game& game, Clock::time_point launch, Holds* holds, Measured& m) {
    if (holds) holds->in_play();  // it plays from its start
    ASSERT_TRUE(game.wait_window());
    Looks looks(game, launch, holds);
    // A face just come in, in whole pictures; then only its column.
    std::optional<int> column;
    while (!column) {
        ASSERT_TRUE(game.running());
        point(game, 0, 479);  // the crosshair out of the faces' way
        Shot shot = looks.take(0, 0, 640, 480);
        if (shot.t >= 40) return too_slow(looks, "no face came", m);
        pause(40ms);
        for (const auto& f : gallery::faces(shot.image))
            if (f.top < 100) column = f.x;
    }
    std::vector<std::pair<double, double>> tops;  // (seconds, top row)
    double last_seen = 0;
    while (game.running()) {
        Shot shot = looks.take(*column - 16, 0, 32, 480);
        if (shot.image.width == 0) break;
        const auto faces = gallery::faces(shot.image);
        if (!faces.empty() && shot.trusted) {
            const int top = faces.back().top;  // the lowest
            if (!tops.empty() && top < tops.back().second) break;  // a later face in the same column
            tops.push_back({shot.t, top});
            last_seen = shot.t;
            if (top > 430) break;
        } else if (!tops.empty() && shot.t - last_seen > 1.0) {
            break;  // lost
        }
        if (shot.t >= 60) return too_slow(looks, "the face did not fall through", m);
    }
    if (tops.size() < 10 || span(tops) <= 1.0) {
        m.spoiled = "the face at column " + std::to_string(*column) + " was followed in " +
                    std::to_string(tops.size()) + " trusted looks over " + std::to_string(span(tops)) +
                    " s; " + looks.told();
        return;
    }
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
      << span(tops) << " s), spawned at most " << spawned << " s after the launch; " << looks.told();
    m.how = s.str();
    m.untrusted = looks.untrusted_share();
}

// snake: one point a 16 steps while the trail is led straight up.
void measure_snake(Game& game, Clock::time_point, Holds* holds, Measured& m) {
    ASSERT_TRUE(game.wait_window());
    ASSERT_TRUE(snake::start(game, 312, 0)) << "play did not start";
    const auto start = Clock::now();
    if (holds) holds->in_play();
    Looks looks(game, start, holds);
    // (seconds, score) when the score changed, from the first change seen:
    // seen between two trusted looks, one before and one after it.
    std::vector<std::pair<double, double>> points;
    std::optional<int> last;
    int changes = 0;
    while (game.running() && points.size() < 8 && changes < 16) {
        // The score's line, from column 540 on.
        Shot shot = looks.take(540, 466, 100, 8);
        if (shot.image.width == 0) break;
        if (shot.t >= 20) return too_slow(looks, "the score reached only " + std::to_string(last.value_or(-1)), m);
        auto s = snake::score(shot.image, 540, 466);
        if (last && s && *s != *last) {
            ++changes;
            if (shot.trusted) points.push_back({shot.t, static_cast<double>(*s)});
        }
        last = shot.trusted ? s : std::nullopt;
    }
    if (points.size() < 4) {
        m.spoiled = "the score was seen to change in " + std::to_string(points.size()) + " trusted looks; " +
                    looks.told();
        return;
    }
    const double per_second = fit(points).slope;
    m.lo = m.hi = per_second * 16;
    std::ostringstream s;
    s << "the score rose by " << per_second << " points a second (" << points.size() << " points over "
      << span(points) << " s; " << looks.told() << ")";
    m.how = s.str();
    m.untrusted = looks.untrusted_share();
}

// chase: from rest at (50, 50), pulled toward the pointer at (600, 50),
// after n steps the ball stands at x = 50 + 0.04 n (n + 1) on the same row.
void measure_chase(Game& game, Clock::time_point, Holds* holds, Measured& m) {
    ASSERT_TRUE(game.wait_window());
    // The opening round starts before the window can be read: a new one
    // starts from the prompt with the pointer already in place.
    ASSERT_TRUE(chase::to_prompt(game)) << "no game-over prompt";
    point(game, 600, 50);
    // A wait of over a second at the prompt is no stop: the new round
    // starts stepping with its first pass, not a second later.
    pause(1500ms);
    game.click(Button::left);
    const auto start = Clock::now();
    if (holds) holds->in_play();
    Looks looks(game, start, holds);
    std::vector<std::pair<double, double>> steps;  // (seconds, steps taken)
    bool cross_seen = false;
    while (game.running()) {
        // Rows 39 to 61: the ball's, and one more above and below.
        Shot shot = looks.take(0, 39, 640, 23);
        const Image& im = shot.image;
        if (im.width == 0) break;
        if (shot.t >= 10) return too_slow(looks, "the ball did not cross the field", m);
        auto at = [&](int x, int y) { return im.at(x, y - 39); };
        auto ball = [&](int x, int y) { return near(at(x, y), chase::ball); };  // whatever the depth
        // The ball's top or bottom pixel, or a pellet over it: a pellet whose
        // centre lies straight above or below the ball's, 15 from it, is
        // never collected (the contact is strict), and covers that pixel
        // while the ball passes.
        auto ball_or_pellet = [&](int x, int y) { return ball(x, y) || near(at(x, y), chase::pellet); };
        cross_seen = cross_seen || chase::cross_at(im, 600, 50 - 39);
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
        ASSERT_TRUE(ball_or_pellet(x, 40) && ball_or_pellet(x, 60) && !ball(x, 39) && !ball(x, 61))
            << "the ball left row 50";
        if (x > 560) break;  // near the pointer
        if (x < 60) continue;  // too slow yet to tell the steps apart
        if (!shot.trusted) continue;
        // The drawn column is the whole part of x; half a pixel more is the
        // best guess of the rest.
        const double n = (std::sqrt(1 + 100 * (x + 0.5 - 50)) - 1) / 2;
        steps.push_back({shot.t, n});
    }
    ASSERT_TRUE(cross_seen) << "the cross never showed at the pointer, (600, 50)";
    if (steps.size() < 10 || span(steps) <= 0.8) {
        m.spoiled = "the ball was seen in " + std::to_string(steps.size()) + " trusted looks over " +
                    std::to_string(span(steps)) + " s; " + looks.told();
        return;
    }
    const Line line = fit_ahead(steps, 1.5);
    m.lo = m.hi = line.slope;
    // When the line says the steps began, from the end of the click, whose
    // press 80 ms before it started the round.
    const double began = -line.intercept / line.slope;
    std::ostringstream s;
    s << "the ball's column in " << steps.size() << " looks over " << span(steps) << " s, its steps begun "
      << began << " s after the click; " << looks.told();
    m.how = s.str();
    m.untrusted = looks.untrusted_share();
    if (began < -0.3 || began > 0.4) {
        if (m.untrusted >= 0.25)
            m.spoiled = "the steps began " + std::to_string(began) + " s after the click";
        else
            ADD_FAILURE() << "the new round did not start stepping at once: " << m.how;
    }
}

struct RateCase {
    const char* name;
    double steps_per_second;
    // The share by which a measurement may fall short of it, or exceed it.
    double below, above;
    void (*measure)(Game&, Clock::time_point launch, Holds* holds, Measured&);
};
void PrintTo(const RateCase& c, std::ostream* out) { *out << c.name; }

const RateCase rate_cases[] = {
    // gallery runs one step for every two timer ticks while the ticks come
    // one by one and a pass of its loop takes less than two. Ticks that come
    // late and together, or longer passes, give it more: k ticks at once
    // make k - 1 steps, so 40 a second at three, 45 at four; a loaded
    // machine gives it 31 to 35, short stops (held about a quarter of the
    // time, each caught up as a burst) about 38. A timer at twice its rate
    // gives 60 or more.
    {"gallery", 30, 0.1, 0.5, measure_gallery},
    {"snake", 30, 0.1, 0.1, measure_snake},
    {"chase", 50, 0.1, 0.1, measure_chase},
};

// Holds the program now and then for a moment shorter than a stop
// (SIGSTOP, a few hundred milliseconds, SIGCONT) for as long as it lasts.
class ShortStops {
public:
    ShortStops(int pid, Holds& holds) : thread_([this, pid, &holds] {
        std::mt19937 random(std::random_device{}());
        auto wait = [&](int lo, int hi) {
            const auto until = Clock::now() + Millis(std::uniform_int_distribution<int>(lo, hi)(random));
            while (!done_ && Clock::now() < until) pause(5ms);
        };
        while (!done_ && !holds.playing()) pause(5ms);
        for (wait(500, 1000); !done_; wait(500, 1000)) {
            holds.stopped();
            ::kill(pid, SIGSTOP);
            wait(200, 400);
            ::kill(pid, SIGCONT);
            holds.continued();
        }
    }) {}
    ~ShortStops() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class StepRate : public ::testing::TestWithParam<RateCase> {
protected:
    // Measures in a new run of the program, and again, saying so, when the
    // machine's load or the holds spoiled a measurement; three at most.
    void check(bool short_stops) {
        const RateCase& c = GetParam();
        const Program* p = program(c.name);
        if (!p) GTEST_SKIP() << c.name << " is not built";
        const double lowest = c.steps_per_second * (1 - c.below), highest = c.steps_per_second * (1 + c.above);
        auto within = [&](const Measured& m) { return m.hi >= lowest && m.lo <= highest; };
        Measured m;
        for (int attempt = 1;; ++attempt) {
            // Three of them, each with its start, stay well inside the
            // test's time.
            Waiting waiting("a measurement of the step rate of " + std::string(c.name), 35s);
            const auto launch = Clock::now();
            Game game(p->path);
            Holds holds;
            std::optional<ShortStops> stops;
            if (short_stops) stops.emplace(game.pid(), holds);
            m = Measured{};
            c.measure(game, launch, &holds, m);
            stops.reset();
            // A hold that the machine's load made as long as a stop.
            if (holds.longest() > 0.8 && m.spoiled.empty())
                m.spoiled = "a hold lasted " + std::to_string(holds.longest()) + " s";
            // A rate out of bounds from a run in which the machine's load
            // left a quarter of the looks or more untrusted is measured
            // again too: a wrong rate stays wrong in every run.
            if (m.spoiled.empty() && !within(m) && m.untrusted >= 0.25)
                m.spoiled = "took " + std::to_string(m.lo) + " steps a second with " +
                            std::to_string(static_cast<int>(m.untrusted * 100)) + "% of the looks untrusted";
            if (HasFailure() || m.spoiled.empty()) break;
            std::cout << c.name << ": measurement " << attempt << " spoiled, " << m.spoiled << "\n";
            ASSERT_LT(attempt, 3) << "every measurement was spoiled: " << m.spoiled;
        }
        if (HasFailure()) return;
        std::ostringstream took;
        took << c.name << " took " << m.lo;
        if (m.hi != m.lo) took << " to " << m.hi;
        took << " steps a second, where " << lowest << " to " << highest << " would do: " << m.how;
        std::cout << took.str() << "\n";  // what a run measured, also when it passes
        EXPECT_TRUE(within(m)) << took.str();
    }
};

TEST_P(StepRate, HoldsOverSecondsOfPlay) { check(false); }

// Held for moments shorter than a stop, the program catches their steps up
// in full: over seconds, its rate is the whole rate.
TEST_P(StepRate, HoldsWithShortStopsInside) { check(true); }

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

// Snake's pointer is the library's arrow as the X server's own pointer over
// the window: it shows where the pointer rests, and keeps showing; the
// pictures have none of it.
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
        // It must still show a second after it first showed, with the
        // pointer at rest.
        std::optional<Clock::time_point> first;
        std::string why;
        const bool shown = game.wait_until(
            [&](const Image& im) {
                if (!snake::pointer_at(game, im, x, y, &why)) return false;
                if (!first) first = Clock::now();
                return Clock::now() - *first >= 1s;
            },
            20s);
        ASSERT_TRUE(first) << "the pointer never showed whole at its place: " << why;
        ASSERT_TRUE(shown) << "the pointer did not keep showing while it rested: " << why;
    }
}

}  // namespace

// --- Stops -------------------------------------------------------------------

namespace stops {

// Waits until the program has had `cpu` seconds more of a processor: it
// has made passes and shown frames since.
bool ran_for(Game& game, double cpu, Millis timeout = 5s) {
    const auto from = sched(game.pid());
    const auto deadline = Clock::now() + timeout;
    while (from && Clock::now() < deadline) {
        const auto now = sched(game.pid());
        if (now && now->ran >= from->ran + cpu) return true;
        pause(1ms);
    }
    return false;
}

// What a stop must leave as it was, of one game, in a picture of it.
struct Seen {
    std::vector<int> numbers;                  // health, ammo, score, ... as the game has them
    bool over = false;                         // the game-over screen, the crashed trail, the prompt
    std::vector<std::pair<int, int>> things;   // faces (column, top row), targets (centre)
    // What is drawn over the things and may hide one: gallery's faces and
    // bonuses, as boxes (left, top, right, bottom).
    std::vector<std::array<int, 4>> covers;
    std::string text;
};

std::string text_of(const Seen& s) {
    std::ostringstream out;
    out << s.text << (s.over ? ", over" : "") << "; things:";
    for (auto [x, y] : s.things) out << " (" << x << ", " << y << ")";
    return out.str();
}

struct StopCase {
    const char* name;
    // How long it plays before a stop, at random: milliseconds from, to.
    int play_from, play_to;
    // Brings the game into play. Called again before every stop.
    std::function<bool(Game&, bool first)> play;
    std::function<std::optional<Seen>(const Image&)> read;
    // Why `after`, seen `moment` seconds after the program went on, is more
    // than `before` moved on by that moment; "" when it is not.
    std::function<std::string(const Seen& before, const Seen& after, double moment)> moved;
};
void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

const StopCase stop_cases[] = {
    {"gallery", 300, 1500,
     // Play with nothing shot: faces fall, and each that gets through takes
     // a point of health.
     [](Game& game, bool first) {
         if (first) point(game, 0, 479);
         return true;
     },
     [](const Image& im) -> std::optional<Seen> {
         Seen s;
         s.over = gallery::game_over_shown(im);
         const auto score = gallery::score_shown(im, -1000, 1000);
         if (!score && !s.over) return std::nullopt;
         s.numbers = {gallery::health_blocks(im), gallery::ammo_blocks(im), score.value_or(0)};
         for (const auto& f : gallery::faces(im)) {
             s.things.push_back({f.x, f.top});
             s.covers.push_back({f.x - 16, f.top, f.x + 15, f.top + 31});
         }
         for (const auto& b : blobs(im, [](const Rgb& c) { return near(c, gallery::bonus_yellow); }))
             s.covers.push_back({b.left, b.top, b.right, b.bottom});
         // And those partly below the window's bottom, which get through
         // within a few steps (faces() finds those wholly in view).
         for (const auto& b : blobs(im, [](const Rgb& c) { return near(c, gallery::face_blue); }))
             if (b.bottom == im.height - 1 && b.top > 448) s.things.push_back({b.centre().first, b.top});
         s.text = "health " + std::to_string(s.numbers[0]) + ", ammo " + std::to_string(s.numbers[1]) +
                  ", score " + std::to_string(s.numbers[2]);
         return s;
     },
     [](const Seen& before, const Seen& after, double moment) -> std::string {
         // A face falls at most 6 pixels a step this early, 30 steps a second.
         const int fall = static_cast<int>(moment * 30 * 6) + 6;
         // Each face that near the bottom may have got through in the
         // moment of play before the picture, and taken a point of health.
         const auto near_bottom = std::count_if(before.things.begin(), before.things.end(),
                                                [&](auto f) { return f.second > 440 - fall; });
         const int lost = before.numbers[0] - after.numbers[0];
         if (after.over)
             return before.numbers[0] > near_bottom ? "the game is over" : "";
         if (after.numbers[1] != before.numbers[1] || after.numbers[2] != before.numbers[2])
             return "ammo or score changed";
         if (lost < 0 || lost > near_bottom)
             return "health went from " + std::to_string(before.numbers[0]) + " to " +
                    std::to_string(after.numbers[0]) + ", with " + std::to_string(near_bottom) +
                    " faces near enough to the bottom to get through";
         for (auto [x, top] : before.things) {
             if (top > 440 - fall) continue;  // may have got through
             const bool found = std::any_of(after.things.begin(), after.things.end(), [&](auto f) {
                 return std::abs(f.first - x) <= 1 && f.second >= top && f.second <= top + fall;
             });
             // A face drawn later over its top row hides it from faces().
             const bool hidden = std::any_of(after.covers.begin(), after.covers.end(), [&](const auto& c) {
                 return c[0] <= x + 15 && c[2] >= x - 16 && c[3] >= top && c[1] <= top + fall;
             });
             if (!found && !hidden)
                 return "the face at (" + std::to_string(x) + ", " + std::to_string(top) + ") fell more than " +
                        std::to_string(fall) + " pixels";
         }
         return "";
     }},
    {"snake", 300, 1500,
     // The trail grows straight up, with 15 seconds to go to the top.
     [](Game& game, bool first) { return !first || views::snake::start(game, 312, 0); },
     [](const Image& im) -> std::optional<Seen> {
         const auto score = views::snake::score(im);
         if (!score) return std::nullopt;
         Seen s;
         s.numbers = {*score};
         s.over = near(im.at(600, 50), views::snake::red);
         s.text = "score " + std::to_string(*score);
         return s;
     },
     [](const Seen& before, const Seen& after, double moment) -> std::string {
         if (after.over) return "the trail crashed";
         // A point every 16 steps, 30 steps a second, and two steps more:
         // the one tick of the stop that going on may play, and one that a
         // look just before the stop may have left due.
         const int most = before.numbers[0] + 1 + static_cast<int>((moment * 30 + 2) / 16);
         if (after.numbers[0] < before.numbers[0] || after.numbers[0] > most)
             return "the trail grew by more than the moment allows (" + std::to_string(most) + " at most)";
         return "";
     }},
    {"chase", 200, 600,
     // A new round before every stop, with the pointer in the middle. The
     // hunter needs seconds to cross the field: in its first second a
     // round cannot end.
     [](Game& game, bool) {
         if (!chase::to_prompt(game)) return false;
         point(game, 320, 240);
         return game.click_until(Button::left, [&] { return !chase::prompt(game.capture(0, 0, 640, 10)); });
     },
     [](const Image& im) -> std::optional<Seen> {
         Seen s;
         s.over = chase::prompt(im);
         std::optional<int> score;
         for (int n = 0; n <= 100 && !score; ++n)
             if (shows_text(im, 1, 1, "Score: " + std::to_string(n), chase::white)) score = n;
         if (!score && !s.over) return std::nullopt;
         s.numbers = {score.value_or(-1)};
         s.text = "score " + std::to_string(score.value_or(-1));
         return s;
     },
     [](const Seen& before, const Seen& after, double) -> std::string {
         if (after.over) return "the round is over";
         if (after.numbers[0] < before.numbers[0] || after.numbers[0] > before.numbers[0] + 1)
             return "the score changed by more than a pellet";
         return "";
     }},
    {"rush", 300, 1500,
     // rush paces itself frame by frame, with no timer to catch up with.
     [](Game& game, bool first) {
         if (first) point(game, 320, 240);
         return true;
     },
     [](const Image& im) -> std::optional<Seen> {
         const auto left = rush::countdown(im);
         if (!left) return std::nullopt;
         Seen s;
         s.numbers = {*left};
         for (auto t : rush::targets(im)) s.things.push_back(t);
         s.text = std::to_string(*left) + " frames left";
         return s;
     },
     [](const Seen& before, const Seen& after, double moment) -> std::string {
         // 40 frames a second at most.
         const int most = static_cast<int>(moment * 40) + 2;
         if (after.numbers[0] > before.numbers[0] || after.numbers[0] < before.numbers[0] - most)
             return "the countdown ran more than " + std::to_string(most) + " frames";
         std::set<std::pair<int, int>> was(before.things.begin(), before.things.end()),
             is(after.things.begin(), after.things.end());
         for (auto t : was)
             if (!is.count(t)) return "a target went";
         if (is.size() > was.size() + 1 + static_cast<std::size_t>(moment)) return "targets came";
         return "";
     }},
};

struct Stop {
    const char* name;
    int signal;
};
void PrintTo(const Stop& s, std::ostream* out) { *out << s.name; }
const Stop stop_signals[] = {{"SIGSTOP", SIGSTOP}, {"SIGTSTP", SIGTSTP}};

class Stopped : public ::testing::TestWithParam<std::tuple<StopCase, Stop>> {};

// Stopped for seconds at random moments of play and continued, each game
// goes on from what it showed when it stopped: the time in which it did
// not run is not played.
TEST_P(Stopped, GoesOnWhereItStopped) {
    const auto& [c, stop] = GetParam();
    const Program* p = program(c.name);
    if (!p) GTEST_SKIP() << c.name << " is not built";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto between = [&](int lo, int hi) { return Millis(std::uniform_int_distribution<int>(lo, hi)(random)); };

    Game game(p->path);
    ASSERT_TRUE(game.wait_window());
    for (int i = 0, tries = 0; i < 3; ++tries) {
        ASSERT_LT(tries, 8) << "the game was seldom in play, and shown whole, when it stopped";
        ASSERT_TRUE(c.play(game, tries == 0)) << "did not come into play";
        pause(between(c.play_from, c.play_to));
        ASSERT_EQ(::kill(game.pid(), stop.signal), 0);
        ASSERT_TRUE(game.wait_until([&](const Image&) { return game.stopped(); }, 5s)) << "did not stop";
        const auto before = c.read(game.capture());
        // Stopped halfway through a frame (rush writes its texts after the
        // blit), or after the end of play: no stop to go on from.
        if (!before || before->over) {
            ::kill(game.pid(), SIGCONT);
            continue;
        }
        const Millis held = between(2500, 4000);
        pause(held);
        ASSERT_TRUE(game.stopped()) << "went on by itself";
        ASSERT_EQ(::kill(game.pid(), SIGCONT), 0);
        const auto back = Clock::now();
        ASSERT_TRUE(ran_for(game, 0.005)) << "did not go on";
        Image im;
        game.wait_until([&](const Image& shown) { return c.read(shown).has_value(); }, 5s, &im);
        const double moment = std::chrono::duration<double>(Clock::now() - back).count();
        const auto after = c.read(im);
        ASSERT_TRUE(after) << "nothing of the game could be read in its window after the stop";
        const std::string why = c.moved(*before, *after, moment);
        EXPECT_EQ(why, "") << "stopped for " << held.count() << " ms; before: " << text_of(*before)
                           << "; " << moment << " s after it went on: " << text_of(*after);
        ++i;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Stopped,
                         ::testing::Combine(::testing::ValuesIn(stop_cases), ::testing::ValuesIn(stop_signals)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace stops
