// The cost of a step of chase (steering, moving, walls, the catch, the spawn
// countdown, the collection) and of one pass's frame (drawn into the back
// buffer, shown, the buffer cleared), with a few pellets and with all 100.
#include "chase.h"
#include "floor.h"
#include "headless.h"
#include "rand15.h"

#include <atomic>
#include <optional>

namespace {

// A round in full swing: both balls moving, the pointer off to one side and
// `n` pellets spread over the field in a 10x10 grid, none in the player's
// reach, so every step looks at all of them and collects none.
void set_up(int n) {
    headless::start(chase::colour_depth);
    if (!chase::buffer && !chase::create_sprites()) return;
    rand15::srand(1);
    chase::reset_round();
    for (int i = 0; i < n; ++i)
        chase::pellets[i] = {static_cast<float>(40 + 60 * (i % 10)), static_cast<float>(30 + 45 * (i / 10)), 1};
    chase::score = 37;
    headless::set_mouse(520, 400);
}

constexpr chase::Ball player_at{300, 240, 120, -80};
constexpr chase::Ball hunter_at{500, 380, -60, 40};

// With a few pellets the spawn is not due, as in 49 steps of 50; with the
// table full it is due at every step and finds no free slot: the dearest
// step that play can reach.
void step(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    set_up(n);
    const int countdown = n == chase::pellet_slots ? 1 : 1000;
    for (auto _ : state) {
        chase::player = player_at;
        chase::hunter = hunter_at;
        chase::spawn_countdown = countdown;
        chase::ticks = 1;
        chase::update_step();
        benchmark::DoNotOptimize(chase::player);
        benchmark::DoNotOptimize(chase::score);
    }
    if (chase::score != 37 || chase::count_active_pellets() != n || chase::round_running != 1)
        state.SkipWithError("the step collected a pellet or ended the round");
}
BENCHMARK(step)->Name("chase/step/pellets")->Arg(5)->Arg(100);

// One pass of the round loop with no step due: the frame drawn into the
// buffer, blitted to the screen, the buffer cleared.
void frame(benchmark::State& state) {
    set_up(static_cast<int>(state.range(0)));
    chase::player = player_at;
    chase::hunter = hunter_at;
    chase::ticks = 0;
    stops::Resume resume(chase::ticks, chase::timer_period);
    for (auto _ : state) {
        chase::shown_mouse_x = -1;  // a pass with nothing new shows no frame
        chase::run_pass(resume);
        benchmark::ClobberMemory();
    }
    set_depth(state, chase::colour_depth);
}
BENCHMARK(frame)->Name("chase/frame/pellets")->Arg(5)->Arg(100);

// The typical frame, shown on a larger window (larger_window()).
void frame_larger(benchmark::State& state) {
    set_up(5);
    chase::player = player_at;
    chase::hunter = hunter_at;
    chase::ticks = 0;
    stops::Resume resume(chase::ticks, chase::timer_period);
    enlarged(state, larger_window(static_cast<int>(state.range(0))), [&] {
        chase::shown_mouse_x = -1;
        chase::run_pass(resume);
    });
    set_depth(state, chase::colour_depth);
}
BENCHMARK(frame_larger)->Name("chase/frame/pellets:5")->ArgName("larger")->Arg(0)->Arg(1);

// Play from the typical state on a larger window, the pointer going round:
// a step and its picture, shown where it changed (shown()). The balls start
// again where they were every 25 steps, before the hunter comes near.
void shown_larger(benchmark::State& state) {
    std::optional<stops::Resume> resume;
    shown(
        state, larger_window(static_cast<int>(state.range(0))), 25,
        [&] {
            set_up(5);
            chase::player = player_at;
            chase::hunter = hunter_at;
            chase::ticks = 0;
            resume.emplace(chase::ticks, chase::timer_period);
        },
        [&](long i) {
            headless::set_mouse(circle_x(i), circle_y(i));
            chase::ticks = 1;
        },
        [&] { chase::run_pass(*resume); });
    set_depth(state, chase::colour_depth);
}
BENCHMARK(shown_larger)->Name("chase/shown/pellets:5")->ArgName("larger")->Arg(0)->Arg(1);

}  // namespace
