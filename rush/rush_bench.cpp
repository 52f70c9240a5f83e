// The cost of a step of rush (move, spawn tick, collection) and of drawing
// a frame into the back buffer and showing it, with a few targets and with every slot full.
#include "floor.h"
#include "headless.h"
#include "rush.h"

namespace {

void set_up(int targets) {
    headless::start(32);
    if (!rush::buffer) rush::buffer = create_bitmap(640, 480);
    rush::reset_state();
    for (int i = 0; i < targets; ++i) rush::targets[i] = {40 + 60 * i, 60 + 40 * i, true};
}

void step(benchmark::State& state) {
    set_up(static_cast<int>(state.range(0)));
    headless::set_mouse(520, 400);
    for (auto _ : state) {
        rush::ball_x = 320;  // a full move of 99 pixels every time, nothing in reach
        rush::ball_y = 10;
        rush::spawn_timer = 0;
        rush::move_ball();
        rush::spawn_tick();
        rush::collect_targets();
        benchmark::DoNotOptimize(rush::score);
    }
}
BENCHMARK(step)->Name("rush/step/targets")->Arg(3)->Arg(10);

// What rush's frame draws, blitted to the screen.
void draw_frame() {
    rectfill(rush::buffer, 0, 0, 640, 480, makecol(0, 0, 0));
    rush::draw_ball();
    rush::draw_targets();
    blit(rush::buffer, screen, 0, 0, 0, 0, 640, 480);
}

void frame(benchmark::State& state) {
    set_up(static_cast<int>(state.range(0)));
    rush::ball_x = 300;
    rush::ball_y = 200;
    for (auto _ : state) {
        draw_frame();
        benchmark::ClobberMemory();
    }
    set_depth(state, 32);
}
BENCHMARK(frame)->Name("rush/frame/targets")->Arg(3)->Arg(10);

// The typical frame, shown on a larger window (larger_window()).
void frame_larger(benchmark::State& state) {
    set_up(3);
    rush::ball_x = 300;
    rush::ball_y = 200;
    enlarged(state, larger_window(static_cast<int>(state.range(0))), draw_frame);
    set_depth(state, 32);
}
BENCHMARK(frame_larger)->Name("rush/frame/targets:3")->ArgName("larger")->Arg(0)->Arg(1);

// Play from three targets on a larger window, the pointer going round: the
// ball's move and the frame, shown where it changed (shown()).
void shown_larger(benchmark::State& state) {
    shown(
        state, larger_window(static_cast<int>(state.range(0))), 40,
        [] {
            set_up(3);
            rush::ball_x = 300;
            rush::ball_y = 200;
        },
        [](long i) {
            headless::set_mouse(circle_x(i), circle_y(i));
            rush::move_ball();
        },
        draw_frame);
    set_depth(state, 32);
}
BENCHMARK(shown_larger)->Name("rush/shown/targets:3")->ArgName("larger")->Arg(0)->Arg(1);

}  // namespace
