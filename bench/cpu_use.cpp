// How much of a processor each game and its X server use, in the real
// program in a virtual display: in play, with the pointer going round in a
// circle a hundred times a second, and on each screen that waits for the
// player, with nothing moving. Read from the scheduler's count of the time
// that every thread of each process ran, over seconds.
#include "proc.h"
#include "programs.h"
#include "views.h"
#include "xdrive.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace xdrive;
using proc::ran;
using proc::switches;
using Clock = std::chrono::steady_clock;

struct Use {
    double game = 0, server = 0;  // shares of one core
    double wakeups = 0;           // of the game (all its threads), a second
    bool whole = true;            // the screen lasted the whole measurement
};

// Measures `seconds` seconds, one Use each, while `meanwhile` is called
// every 10 ms with the time gone.
std::vector<Use> measure(Game& game, int seconds, const std::function<void(double)>& meanwhile) {
    const int server = game.display().server_pid();
    double game0 = ran(game.pid()), server0 = ran(server);
    long switches0 = switches(game.pid());
    std::vector<Use> each;
    const auto start = Clock::now();
    auto since = start;
    while (static_cast<int>(each.size()) < seconds) {
        meanwhile(std::chrono::duration<double>(Clock::now() - start).count());
        pause(10ms);
        const auto now = Clock::now();
        if (now - since < 1s) continue;
        const double took = std::chrono::duration<double>(now - since).count();
        const double game1 = ran(game.pid()), server1 = ran(server);
        const long switches1 = switches(game.pid());
        each.push_back({(game1 - game0) / took, (server1 - server0) / took, (switches1 - switches0) / took});
        game0 = game1;
        server0 = server1;
        switches0 = switches1;
        since = now;
    }
    return each;
}

// The mean of `seconds`.
Use mean(const std::vector<Use>& seconds) {
    Use m;
    for (const Use& u : seconds) {
        m.game += u.game / seconds.size();
        m.server += u.server / seconds.size();
        m.wakeups += u.wakeups / seconds.size();
    }
    return m;
}

// How the game is shown: it starts in a 640x480 window on a 3840x2160
// screen, reaches its scene there, and is then switched with its keys.
struct Size {
    const char* name;
    std::vector<std::string> keys;  // held in turn, then let go
    int width, height;              // of the window
    views::Placed placed;
};
const Size sizes[] = {
    {"640x480", {}, 640, 480, {1, 0, 0}},
    {"scale 2", {"Control_L", "plus"}, 1280, 960, {2, 0, 0}},
    {"3840x2160", {"F11"}, 3840, 2160, {4, 640, 120}},
};

// Where the game pixel (x, y) is on the screen.
std::pair<int, int> on_screen(const views::Placed& p, double x, double y) {
    return {p.left + static_cast<int>(x * p.scale) + p.scale / 2, p.top + static_cast<int>(y * p.scale) + p.scale / 2};
}

// Moves the pointer to the game pixel (x, y).
void point(Game& game, const views::Placed& p, double x, double y) {
    const auto [sx, sy] = on_screen(p, x, y);
    game.move(sx, sy);
}

// The game pixel the pointer is at `t` seconds into a round of a circle of
// radius 150 about the picture's middle, once in four seconds (about as
// fast as snake's head goes).
std::pair<double, double> round_at(double t) {
    const double a = 2 * M_PI * t / 4;
    return {320 + 150 * std::cos(a), 240 + 150 * std::sin(a)};
}

// The pointer going round, moved every 10 ms, as a mouse moves it: with no
// round trip to the X server for each move.
void circling(Game& game, const views::Placed& p, double t) {
    const auto [x, y] = round_at(t);
    const auto [sx, sy] = on_screen(p, x, y);
    game.glide(sx, sy);
}

// What the X server itself costs for the pointer going round as in play on
// the full screen, with no game at all: a share of every "pointer moving"
// line's X column that no game can take away.
double server_alone(const views::Placed& placed, double seconds) {
    VirtualDisplay display(3840, 2160);
    Display* input = XOpenDisplay(display.name().c_str());
    if (!input) return -1;
    const int server = display.server_pid();
    const double server0 = ran(server);
    const auto start = Clock::now();
    double t = 0;
    for (; t < seconds; t = std::chrono::duration<double>(Clock::now() - start).count()) {
        const auto [x, y] = round_at(t);
        const auto [sx, sy] = on_screen(placed, x, y);
        XTestFakeMotionEvent(input, -1, sx, sy, CurrentTime);
        XFlush(input);
        pause(10ms);
    }
    const double share = (ran(server) - server0) / t;
    XCloseDisplay(input);
    return share;
}

enum class Phase { moving, still, waiting };
const char* phase_name(Phase p) { return p == Phase::moving ? "pointer moving" : p == Phase::still ? "pointer still" : ""; }

struct Scene {
    const char* game;
    const char* screen;
    Phase phase;
    // Brings a fresh game there; false when it did not get there.
    std::function<bool(Game&)> reach;
    // Whether the game still shows that screen, looked at after the
    // measurement (every screen here, once left, stays left), so that the
    // look costs its X server nothing meanwhile.
    std::function<bool(const Image&)> still;
    int steps_per_second;  // 0 where the screen takes none
};

bool ready(Game& game) { return game.wait_window(); }

std::vector<Scene> scenes() {
    auto in_play = [](const char* g) -> std::function<bool(const Image&)> {
        if (std::string(g) == "gallery") return [](const Image& im) { return !views::gallery::game_over_shown(im); };
        if (std::string(g) == "snake") return [](const Image& im) { return !near(im.at(320, 100), views::snake::red); };
        if (std::string(g) == "chase") return [](const Image& im) { return !views::chase::prompt(im); };
        return [](const Image&) { return true; };
    };
    auto reach_play = [](const char* g) -> std::function<bool(Game&)> {
        if (std::string(g) == "snake") return [](Game& game) { return ready(game) && views::snake::start(game, 470, 240); };
        return ready;
    };
    const std::pair<const char*, int> games[] = {{"gallery", 30}, {"snake", 30}, {"chase", 50}, {"rush", 40}};
    std::vector<Scene> all;
    for (const auto& [g, rate] : games)
        for (Phase phase : {Phase::moving, Phase::still})
            all.push_back({g, "in play", phase, reach_play(g), in_play(g), rate});
    all.push_back({"gallery", "game-over screen", Phase::waiting,
                   [](Game& game) { return ready(game) && views::to_last_screen.at("gallery")(game); },
                   [](const Image& im) { return views::gallery::game_over_shown(im); }, 0});
    all.push_back({"snake", "before the first click", Phase::waiting,
                   [](Game& game) { return ready(game) && game.wait_until(views::snake::waiting); },
                   views::snake::waiting, 0});
    all.push_back({"snake", "after the crash", Phase::waiting,
                   [](Game& game) { return ready(game) && views::to_last_screen.at("snake")(game); },
                   [](const Image& im) { return near(im.at(320, 100), views::snake::red); }, 0});
    all.push_back({"chase", "prompt", Phase::waiting,
                   [](Game& game) { return ready(game) && views::chase::to_prompt(game); }, views::chase::prompt, 0});
    return all;
}

// Seconds of each measurement: shorter in play, where a round of chase
// does not last long.
constexpr int seconds_in_play = 3, seconds_waiting = 5;
// How many rounds measure every line once each (below).
constexpr int rounds = 3;
constexpr double play_target = 0.03, waiting_target = 0.005;
// How often the pointer moves in play: every 10 ms.
constexpr double moves_a_second = 100;

// The seconds measured of one line, over the rounds.
struct Line {
    const Size* size;
    const Scene* scene;
    std::vector<Use> whole_seconds, cut_seconds;
    std::vector<double> measurements;  // the mean of each whole one, game + X server
    bool failed = false;
};

// Measures `line` once, in a fresh game (again where its screen did not last
// the seconds, up to 8 times in all); false where the game did not get there.
bool measure_once(Line& line, const char* config) {
    const Size& size = *line.size;
    const Scene& scene = *line.scene;
    const Program* p = program(scene.game);
    // A round of chase can end, and a trail of snake crash, within the
    // seconds: such a measurement is taken again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        Game game(p->path, std::make_shared<VirtualDisplay>(3840, 2160),
                  {{"--scale", "1"}, {{"XDG_CONFIG_HOME", config}}, 640, 480});
        if (!scene.reach(game)) {
            std::fprintf(stderr, "%s did not reach its %s\n", scene.game, scene.screen);
            return false;
        }
        if (!size.keys.empty()) {
            game.wait_keyboard();
            for (std::size_t k = 0; k + 1 < size.keys.size(); ++k) game.key_down(size.keys[k]);
            game.tap(size.keys.back());
            for (std::size_t k = 0; k + 1 < size.keys.size(); ++k) game.key_up(size.keys[k]);
            if (!game.wait_resized(size.width, size.height)) {
                std::fprintf(stderr, "%s did not switch to %s\n", scene.game, size.name);
                return false;
            }
            // What the switch itself costs (a new window, its first
            // whole picture) is not part of the screen's cost.
            pause(1s);
        }
        if (scene.phase == Phase::still) point(game, size.placed, 320, 240);
        std::vector<Use> each =
            measure(game, scene.phase == Phase::waiting ? seconds_waiting : seconds_in_play, [&](double t) {
                if (scene.phase == Phase::moving) circling(game, size.placed, t);
            });
        const bool whole = scene.still(views::shrink(game.capture(), size.placed));
        for (Use& u : each) u.whole = whole;
        std::vector<Use>& to = whole ? line.whole_seconds : line.cut_seconds;
        to.insert(to.end(), each.begin(), each.end());
        if (whole) {
            const Use m = mean(each);
            line.measurements.push_back(m.game + m.server);
            return true;
        }
    }
    return true;
}

}  // namespace

// With a size's name (640x480, "scale 2", 3840x2160), that size alone; and
// with a game's name after it, that game's lines alone, so that a line can
// be measured again and again.
int main(int argc, char** argv) {
    std::printf("Processor use of each game and of its X server (Xvfb), as a share of one core, and how often the\n"
                "game woke (context switches of all its threads) a second: over %d s in play, with the pointer\n"
                "going round a circle, moved every 10 ms, or still; and %d s on a waiting screen, with nothing\n"
                "moving. In a 640x480 window, one of scale 2 and on a 3840x2160 full screen, each switched to from\n"
                "the 640x480 window with the game's keys once it shows the screen. The floor of the wake-ups: one\n"
                "a step and one a move of the pointer. Every line is measured once in each of %d rounds, each time\n"
                "in a fresh game, the rounds one after the other. A line shows the middle second of its\n"
                "measurements (by game + X server; of the measurements that the screen lasted through, where any\n"
                "did), the mean of the same seconds, and the lowest and the highest of its measurements' means\n"
                "(game + X server).\n\n",
                seconds_in_play, seconds_waiting, rounds);
    char config[] = "/tmp/arcade-cpu-XXXXXX";
    if (!mkdtemp(config)) return 1;
    int failed = 0;
    // On a shared machine the cost of the same line moves from one minute
    // to the next, by as much as a point (where the game and its X server
    // run, what else the machine does): each round measures every line
    // once, so that a line's measurements come from the whole run and not
    // from one minute of it. Within a measurement, now and then a second
    // costs both a few times what the seconds around it do, whatever runs:
    // a line shows the middle second of them all, their mean beside it.
    std::vector<Scene> all_scenes = scenes();
    std::vector<Line> lines;
    for (const Size& size : sizes) {
        if (argc > 1 && std::string(argv[1]) != size.name) continue;
        for (const Scene& scene : all_scenes) {
            if (!program(scene.game) || (argc > 2 && std::string(argv[2]) != scene.game)) continue;
            lines.push_back({&size, &scene, {}, {}, {}});
        }
    }
    // The X server alone, after each round (or once, where no line ran).
    std::vector<double> alone;
    const auto measure_alone = [&] {
        if (const double a = server_alone(sizes[2].placed /* the full screen */, seconds_in_play); a >= 0)
            alone.push_back(a);
    };
    for (int round = 0; round < rounds && !lines.empty(); ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        for (Line& line : lines)
            if (!line.failed && !measure_once(line, config)) {
                line.failed = true;
                ++failed;
            }
        measure_alone();
    }
    std::printf("%-8s %-38s %-10s %8s %8s %8s %8s %13s %8s %10s %6s\n", "game", "screen", "size", "game", "X",
                "total", "mean", "lowest-most", "target", "wake-ups/s", "floor");
    for (Line& line : lines) {
        const Scene& scene = *line.scene;
        // Of the whole measurements; where none was, of those cut short.
        std::vector<Use>& seconds = line.whole_seconds.empty() ? line.cut_seconds : line.whole_seconds;
        if (seconds.empty()) continue;
        const Use all = mean(seconds);
        std::sort(seconds.begin(), seconds.end(),
                  [](const Use& a, const Use& b) { return a.game + a.server < b.game + b.server; });
        const Use& use = seconds[seconds.size() / 2];
        const double target = scene.phase == Phase::waiting ? waiting_target : play_target;
        const double floor = scene.steps_per_second + (scene.phase == Phase::moving ? moves_a_second : 0);
        const std::string screen =
            std::string(scene.screen) + (scene.phase == Phase::waiting ? "" : ", ") + phase_name(scene.phase);
        char spread[32] = "-";
        if (!line.measurements.empty()) {
            const auto [low, high] = std::minmax_element(line.measurements.begin(), line.measurements.end());
            std::snprintf(spread, sizeof spread, "%.2f-%.2f%%", 100 * *low, 100 * *high);
        }
        std::printf("%-8s %-38s %-10s %7.2f%% %7.2f%% %7.2f%% %7.2f%% %13s %7.1f%% %10.0f %6.0f%s\n", scene.game,
                    screen.c_str(), line.size->name, 100 * use.game, 100 * use.server, 100 * (use.game + use.server),
                    100 * (all.game + all.server), spread, 100 * target, use.wakeups, floor,
                    use.whole ? "" : "  (the screen changed meanwhile)");
    }
    std::fflush(stdout);
    // What keeping the game as it goes costs (every picture's digest, the
    // lines of its recording): each game in play, the pointer moving, kept
    // and not kept (its data folder one that cannot be made: a file).
    if (argc <= 1 || std::string(argv[1]) == "keeping") {
        std::printf("\nKeeping the game as it goes (recorded into the folder of the best games), in play in a 640x480\n"
                    "window with the pointer going round, the best of 3 measurements of %d s each:\n\n",
                    seconds_in_play);
        std::printf("%-8s %10s %10s %10s %12s %12s\n", "game", "kept", "not kept", "more", "wake-ups/s", "not kept");
        const std::string not_a_folder = std::string(config) + "/a-file";
        std::FILE* f = std::fopen(not_a_folder.c_str(), "w");
        if (f) std::fclose(f);
        for (const Scene& scene : scenes()) {
            const Program* p = program(scene.game);
            if (!p || scene.phase != Phase::moving) continue;
            // Kept and not kept in turn, three whole measurements of each
            // (a round of chase can end within the seconds: such a one is
            // taken again).
            std::optional<Use> best[2];
            int whole[2] = {0, 0};
            for (int attempt = 0; attempt < 24 && (whole[0] < 3 || whole[1] < 3); ++attempt) {
                const int kept = attempt % 2;
                if (whole[kept] >= 3) continue;
                std::vector<std::pair<std::string, std::string>> env{{"XDG_CONFIG_HOME", config}};
                if (!kept) env.push_back({"XDG_DATA_HOME", not_a_folder});
                Game game(p->path, std::make_shared<VirtualDisplay>(3840, 2160), {{"--scale", "1"}, env, 640, 480});
                if (!scene.reach(game)) continue;
                const Use use = mean(measure(game, seconds_in_play, [&](double t) { circling(game, sizes[0].placed, t); }));
                if (!scene.still(views::shrink(game.capture(), sizes[0].placed))) continue;
                ++whole[kept];
                if (!best[kept] || use.game < best[kept]->game) best[kept] = use;
            }
            if (!best[0] || !best[1]) {
                std::fprintf(stderr, "%s: no whole measurement of keeping\n", scene.game);
                ++failed;
                continue;
            }
            std::printf("%-8s %9.2f%% %9.2f%% %9.2f%% %12.0f %12.0f\n", scene.game, 100 * best[1]->game,
                        100 * best[0]->game, 100 * (best[1]->game - best[0]->game), best[1]->wakeups,
                        best[0]->wakeups);
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(config);
    if (alone.empty()) measure_alone();
    if (!alone.empty()) {
        std::sort(alone.begin(), alone.end());
        std::printf("\nThe X server alone, no game, the pointer going round as in play: %.2f%%",
                    100 * alone[alone.size() / 2]);
        if (alone.size() > 1)
            std::printf(" (the middle of %zu, one after each round: %.2f%% to %.2f%%)", alone.size(),
                        100 * alone.front(), 100 * alone.back());
        std::printf("\n");
    }
    return failed ? 1 : 0;
}
