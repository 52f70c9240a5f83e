// How much of a processor each game and its X server use, in the real
// program in a virtual display: in play, with the pointer going round in a
// circle a hundred times a second, and on each screen that waits for the
// player, with nothing moving. Read from the scheduler's count of the time
// that every thread of each process ran, over seconds.
#include "programs.h"
#include "views.h"
#include "xdrive.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace xdrive;
using Clock = std::chrono::steady_clock;

// Seconds that every thread of a process has run on a processor.
double ran(int pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream stat(read_file(task.path() / "schedstat"));
        double nanoseconds = 0;
        if (stat >> nanoseconds) total += nanoseconds / 1e9;
    }
    return total;
}

struct Use {
    double game = 0, server = 0;  // shares of one core
    bool whole = true;            // the screen lasted the whole measurement
};

// Measures over `seconds`, while `meanwhile` is called every 10 ms with the
// time gone.
Use measure(Game& game, double seconds, const std::function<void(double)>& meanwhile) {
    const int server = game.display().server_pid();
    const double game0 = ran(game.pid()), server0 = ran(server);
    const auto start = Clock::now();
    for (double t = 0; t < seconds; t = std::chrono::duration<double>(Clock::now() - start).count()) {
        meanwhile(t);
        pause(10ms);
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    return {(ran(game.pid()) - game0) / took, (ran(server) - server0) / took};
}

// The pointer round a circle of radius 150 about the window's middle, once
// in four seconds (about as fast as snake's head goes), moved every 10 ms.
void circling(Game& game, double t) {
    const double a = 2 * M_PI * t / 4;
    game.move(320 + static_cast<int>(150 * std::cos(a)), 240 + static_cast<int>(150 * std::sin(a)));
}

struct Scene {
    const char* game;
    const char* screen;
    bool waits;  // a screen that waits for the player
    // Brings a fresh game there; false when it did not get there.
    std::function<bool(Game&)> reach;
    // Whether the game still shows that screen, looked at after the
    // measurement (every screen here, once left, stays left), so that the
    // look costs its X server nothing meanwhile.
    std::function<bool(const Image&)> still;
};

bool ready(Game& game) { return game.wait_window(); }

const Scene scenes[] = {
    {"gallery", "in play", false, ready, [](const Image& im) { return !views::gallery::game_over_shown(im); }},
    {"gallery", "game-over screen", true,
     [](Game& game) { return ready(game) && views::to_last_screen.at("gallery")(game); },
     [](const Image& im) { return views::gallery::game_over_shown(im); }},
    {"snake", "in play", false,
     [](Game& game) { return ready(game) && views::snake::start(game, 470, 240); },
     [](const Image& im) { return !near(im.at(320, 100), views::snake::red); }},
    {"snake", "before the first click", true,
     [](Game& game) { return ready(game) && game.wait_until(views::snake::waiting); }, views::snake::waiting},
    {"snake", "after the crash", true,
     [](Game& game) { return ready(game) && views::to_last_screen.at("snake")(game); },
     [](const Image& im) { return near(im.at(320, 100), views::snake::red); }},
    {"chase", "in play", false, ready, [](const Image& im) { return !views::chase::prompt(im); }},
    {"chase", "prompt", true, [](Game& game) { return ready(game) && views::chase::to_prompt(game); },
     views::chase::prompt},
    {"rush", "in play", false, ready, [](const Image&) { return true; }},
};

// Seconds of each measurement: shorter in play, where a round of chase
// does not last long.
constexpr double seconds_in_play = 3, seconds_waiting = 5;
constexpr double play_target = 0.03, waiting_target = 0.005;

}  // namespace

int main() {
    std::printf("Processor use of each game and of its X server (Xvfb), as a share of one core, over %.0f s in play,\n"
                "with the pointer going round a circle, moved every 10 ms, and %.0f s on a waiting screen, with\n"
                "nothing moving.\n\n",
                seconds_in_play, seconds_waiting);
    std::printf("%-8s %-24s %8s %8s %8s %8s\n", "game", "screen", "game", "X", "total", "target");
    int failed = 0;
    for (const Scene& scene : scenes) {
        const Program* p = program(scene.game);
        if (!p) continue;
        std::optional<Use> use;
        // A round of chase can end, and a trail of snake crash, within the
        // seconds: such a measurement is taken again.
        for (int attempt = 0; attempt < 8 && !(use && use->whole); ++attempt) {
            Game game(p->path);
            if (!scene.reach(game)) {
                std::fprintf(stderr, "%s did not reach its %s\n", scene.game, scene.screen);
                ++failed;
                break;
            }
            use = measure(game, scene.waits ? seconds_waiting : seconds_in_play, [&](double t) {
                if (!scene.waits) circling(game, t);
            });
            use->whole = scene.still(game.capture());
        }
        if (!use) continue;
        const double target = scene.waits ? waiting_target : play_target;
        std::printf("%-8s %-24s %7.2f%% %7.2f%% %7.2f%% %7.1f%%%s\n", scene.game, scene.screen, 100 * use->game,
                    100 * use->server, 100 * (use->game + use->server), 100 * target,
                    use->whole ? "" : "  (the screen changed meanwhile)");
    }
    return failed ? 1 : 0;
}
