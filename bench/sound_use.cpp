// What the sounds cost, in the real programs in a virtual display: each
// game in play (the pointer going round, and a shot every half second in
// gallery) heard at a sound server of its own, beside the same with no
// sound server at all; a screen that waits for the player, with the server
// there; and the server alone. Then how soon a sound starts at the sink
// after the game asks for it. The server is a private PulseAudio with a
// null sink (sound_server.h), never the player's.
#include "proc.h"
#include "programs.h"
#include "sound.h"
#include "sound_server.h"
#include "views.h"
#include "xdrive.h"

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xdrive;
using Clock = std::chrono::steady_clock;

struct Use {
    double game = 0, x = 0, sound = 0;  // shares of one core
    double game_wakeups = 0, sound_wakeups = 0;  // a second
};

// Measures `seconds` seconds of the game and its X server (none where
// `game` is null) and of the sound server (none where its pid is 0), while
// `meanwhile` is called every 10 ms with the time gone.
Use measure(Game* game, int sound_pid, double seconds, const std::function<void(double)>& meanwhile) {
    const int game_pid = game ? game->pid() : 0, x_pid = game ? game->display().server_pid() : 0;
    auto ran = [](int pid) { return pid > 0 ? proc::ran(pid) : 0.0; };
    auto switches = [](int pid) { return pid > 0 ? proc::switches(pid) : 0L; };
    const double game0 = ran(game_pid), x0 = ran(x_pid), sound0 = ran(sound_pid);
    const long gw0 = switches(game_pid), sw0 = switches(sound_pid);
    const auto start = Clock::now();
    double t = 0;
    while ((t = std::chrono::duration<double>(Clock::now() - start).count()) < seconds) {
        meanwhile(t);
        pause(10ms);
    }
    return {(ran(game_pid) - game0) / t, (ran(x_pid) - x0) / t, (ran(sound_pid) - sound0) / t,
            (switches(game_pid) - gw0) / t, (switches(sound_pid) - sw0) / t};
}

// The middle of `uses`, by game + X server + sound server.
Use middle(std::vector<Use> uses) {
    std::sort(uses.begin(), uses.end(),
              [](const Use& a, const Use& b) { return a.game + a.x + a.sound < b.game + b.x + b.sound; });
    return uses[uses.size() / 2];
}

void print(const char* game, const char* what, const Use& u) {
    std::printf("| %-7s | %-30s | %5.2f %% | %5.2f %% | %5.2f %% | %6.1f | %6.1f |\n", game, what, 100 * u.game, 100 * u.x,
                100 * u.sound, u.game_wakeups, u.sound_wakeups);
    std::fflush(stdout);
}

constexpr int rounds = 3;
constexpr double seconds_in_play = 3, seconds_waiting = 5;

// The pointer going round a circle of radius 150 about the middle, once in
// four seconds; in gallery, a shot every half second (and a reload when
// the six are gone), so that it is heard.
void play_on(Game& game, const std::string& name, double t, int& shots) {
    const double a = 2 * M_PI * t / 4;
    game.glide(320 + static_cast<int>(150 * std::cos(a)), 240 + static_cast<int>(150 * std::sin(a)));
    if (name != "gallery" || t < shots * 0.5) return;
    ++shots;
    game.click(shots % 7 == 0 ? Button::right : Button::left, 30ms);
}

// A fresh game, in play, heard at `server` (or with none): its use.
std::optional<Use> in_play(const Program& p, sound_server::Server* server) {
    Launch launch;
    launch.args = {"--scale", "1"};
    if (server) launch.env.push_back(server->env());
    for (int attempt = 0; attempt < 5; ++attempt) {
        Game game(p.path, nullptr, launch);
        if (!game.wait_window()) {
            std::fprintf(stderr, "(%s: no window: %s)\n", p.name, game.err().c_str());
            return std::nullopt;
        }
        if (std::string(p.name) == "snake" && !views::snake::start(game, 470, 240)) {
            std::fprintf(stderr, "(snake: did not start)\n");
            return std::nullopt;
        }
        if (server) server->keeps(p.name, 1);
        int shots = 0;
        const Use u = measure(&game, server ? server->pid() : 0, seconds_in_play,
                              [&](double t) { play_on(game, p.name, t, shots); });
        // A trail that crashed, or a game over, ended play: again. A round
        // of chase caught within the seconds is play as a player has it
        // (the catch, its sound and the prompt), the same with sound and
        // without.
        const Image im = game.capture();
        const bool ended = (std::string(p.name) == "snake" && near(im.at(320, 100), views::snake::red)) ||
                           (std::string(p.name) == "gallery" && views::gallery::game_over_shown(im));
        if (ended) {
            std::fprintf(stderr, "(%s: play ended within the seconds; measured again)\n", p.name);
            continue;
        }
        return u;
    }
    return std::nullopt;
}

// How soon a sound starts at the sink: from the call that plays it to the
// first fragment of 5 ms that the sink's monitor delivers with it in.
void latency() {
    sound_server::Server server;
    if (!server.running()) {
        std::printf("(no sound server: no latency measured)\n");
        return;
    }
    server.record();  // its stream of silence keeps the sink in small blocks
    const sound::Effect beep[] = {{"latency-beep", sound::Wave::square, 1000, 1000, 0.001f, 0.02f, 0.01f, 0.3f}};
    ::setenv(server.env().first.c_str(), server.env().second.c_str(), 1);
    sound::Options options;
    options.game = "bench";
    sound::Output output(beep, options);
    for (int i = 0; i < 500 && !output.heard(); ++i) pause(10ms);
    const pa_sample_spec format{PA_SAMPLE_S16LE, sound::rate, 1};
    const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1),
                              static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1), 480};
    int error = 0;
    pa_simple* in = pa_simple_new(nullptr, "latency", PA_STREAM_RECORD, "sink.monitor", "monitor", &format, nullptr,
                                  &attr, &error);
    if (!in || !output.heard()) {
        std::printf("(the sound server did not answer: no latency measured)\n");
        if (in) pa_simple_free(in);
        return;
    }
    std::atomic<bool> done{false};
    std::mutex lock;
    std::vector<Clock::time_point> loud;  // when a fragment with sound came
    std::thread reader([&] {
        std::int16_t fragment[240];
        while (!done) {
            if (pa_simple_read(in, fragment, sizeof fragment, nullptr) < 0) break;
            const bool heard = std::any_of(std::begin(fragment), std::end(fragment), [](std::int16_t v) {
                return std::abs(v) > 64;
            });
            if (heard) {
                const std::lock_guard held(lock);
                loud.push_back(Clock::now());
            }
        }
    });
    pause(500ms);
    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
        {
            const std::lock_guard held(lock);
            loud.clear();
        }
        const auto asked = Clock::now();
        output.play(0);
        pause(150ms);
        const std::lock_guard held(lock);
        const auto first = std::find_if(loud.begin(), loud.end(), [&](auto t) { return t >= asked; });
        if (first != loud.end()) ms.push_back(std::chrono::duration<double, std::milli>(*first - asked).count());
        pause(50ms);
    }
    done = true;
    output.play(0);  // a last sound, for the reader's last read
    reader.join();
    pa_simple_free(in);
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("(no sound reached the sink)\n");
        return;
    }
    std::printf("A sound from the call that plays it to the sink's monitor (fragments of 5 ms), %zu sounds:\n"
                "median %.1f ms, 90th percentile %.1f ms, longest %.1f ms.\n",
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    // With a game's name, that game alone.
    const std::string only = argc > 1 ? argv[1] : "";
    std::printf("What the sounds cost: each game in play for %.0f s (the pointer going round; gallery shooting twice\n"
                "a second), heard at a sound server of its own (a private PulseAudio, null sink) and with none;\n"
                "a waiting screen heard at one; the server alone. Shares of one core of the game, its X server\n"
                "(Xvfb) and the sound server, and wake-ups a second (context switches) of the game and of the\n"
                "server: the middle of %d fresh measurements each.\n\n",
                seconds_in_play, rounds);
    std::printf("| game    | what                           | game    | X       | sound   | game/s | sound/s |\n"
                "|---|---|---|---|---|---|---|\n");
    {
        sound_server::Server server;
        std::vector<Use> uses;
        for (int r = 0; r < rounds; ++r) uses.push_back(measure(nullptr, server.pid(), seconds_waiting, [](double) {}));
        print("-", "the sound server alone", middle(uses));
    }
    for (const Program& p : programs) {
        if (!only.empty() && only != p.name) continue;
        for (const bool heard : {false, true}) {
            std::vector<Use> uses;
            for (int r = 0; r < rounds; ++r) {
                std::unique_ptr<sound_server::Server> server;
                if (heard) server = std::make_unique<sound_server::Server>();
                if (const auto u = in_play(p, server.get())) uses.push_back(*u);
            }
            if (uses.empty()) {
                std::fprintf(stderr, "%s did not play\n", p.name);
                continue;
            }
            print(p.name, heard ? "in play, heard" : "in play, no sound server", middle(uses));
        }
    }
    for (const char* name : {"gallery", "chase"}) {
        const Program* p = program(name);
        if (!p || (!only.empty() && only != name)) continue;
        std::vector<Use> uses;
        for (int r = 0; r < rounds; ++r) {
            sound_server::Server server;
            Game game(p->path, nullptr, {{"--scale", "1"}, {server.env()}});
            if (!game.wait_window() || !views::to_last_screen.at(name)(game)) continue;
            pause(1500ms);  // the end's sound
            uses.push_back(measure(&game, server.pid(), seconds_waiting, [](double) {}));
        }
        if (!uses.empty())
            print(name, std::string(name) == "gallery" ? "game-over screen, heard" : "prompt, heard", middle(uses));
    }
    std::printf("\n");
    latency();
}
