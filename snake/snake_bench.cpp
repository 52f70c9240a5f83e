// The cost of a step of snake and of a frame drawn into the back buffer and
// shown, with a trail of a typical game and with 10,000 points.
#include "floor.h"
#include "headless.h"
#include "snake.h"

#include <algorithm>
#include <vector>

namespace {

// A trail of `n` points that sweeps the window row by row above y 400, one
// 8-pixel step apart, going over its earlier rows once a sweep is done, and
// ends going straight down into the clear rows below, so that the head,
// appended at (x, 448), comes near none of the older points: the collision
// test then has to look at every one of them.
std::vector<snake::Point> trail_of(int n) {
    std::vector<snake::Point> trail;
    int x = 8, y = 8, dx = 8, dy = 8;
    for (int i = 0; i < n - 6; ++i) {
        trail.push_back({x, y});
        if (x + dx < 8 || x + dx > 632) {
            dx = -dx;
            if (y + dy < 8 || y + dy > 392) dy = -dy;
            y += dy;
        } else {
            x += dx;
        }
    }
    for (y = 400; y <= 440; y += 8) trail.push_back({x, y});
    return trail;
}

snake::Game& game_with(int points) {
    headless::start(32);
    if (!snake::buffer) snake::buffer = create_bitmap(640, 480);
    static snake::Game game;
    game.reset();
    game.trail = trail_of(points);
    game.score = points - 5;
    game.grow_countdown = 7;
    game.head = {game.trail.back().x, 448};
    headless::set_mouse(game.head.x, 479);
    return game;
}

// The step that appends the head and tests it against the whole trail, the
// dearest of the 16 steps of a cycle; the appended point is taken off again.
void step_append(benchmark::State& state) {
    snake::Game& game = game_with(static_cast<int>(state.range(0)));
    const snake::Point head = game.head;
    for (auto _ : state) {
        game.grow_countdown = 0;
        game.head = head;
        game.update();
        game.trail.pop_back();
        benchmark::DoNotOptimize(game.head);
    }
    if (game.game_over) state.SkipWithError("the appended point collided");
}
BENCHMARK(step_append)->Name("snake/step/append/points")->Arg(100)->Arg(10000);

// One of the other 15 steps: the head swings round the newest point.
void step_swing(benchmark::State& state) {
    snake::Game& game = game_with(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        game.grow_countdown = 8;
        game.update();
        benchmark::DoNotOptimize(game.head);
    }
}
BENCHMARK(step_swing)->Name("snake/step/swing/points")->Arg(100)->Arg(10000);

void frame(benchmark::State& state) {
    snake::Game& game = game_with(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        game.draw(snake::buffer);
        blit(snake::buffer, screen, 0, 0, 0, 0, 640, 480);
        benchmark::ClobberMemory();
    }
    set_depth(state, 32);
}
BENCHMARK(frame)->Name("snake/frame/points")->Arg(100)->Arg(10000);

// The typical frame, shown on a larger window (larger_window()).
void frame_larger(benchmark::State& state) {
    snake::Game& game = game_with(100);
    enlarged(state, larger_window(static_cast<int>(state.range(0))), [&] {
        game.draw(snake::buffer);
        blit(snake::buffer, screen, 0, 0, 0, 0, 640, 480);
    });
    set_depth(state, 32);
}
BENCHMARK(frame_larger)->Name("snake/frame/points:100")->ArgName("larger")->Arg(0)->Arg(1);

// Play from a trail of 100 points on a larger window, the pointer going
// round: a step and its picture, shown where it changed (shown()). The
// head swings; the trail does not grow.
void shown_larger(benchmark::State& state) {
    snake::Game* game = nullptr;
    shown(
        state, larger_window(static_cast<int>(state.range(0))), 60, [&] { game = &game_with(100); },
        [&](long i) {
            headless::set_mouse(circle_x(i), circle_y(i));
            game->grow_countdown = 8;
            game->update();
        },
        [&] {
            game->draw(snake::buffer);
            blit(snake::buffer, screen, 0, 0, 0, 0, 640, 480);
        });
    set_depth(state, 32);
}
BENCHMARK(shown_larger)->Name("snake/shown/points:100")->ArgName("larger")->Arg(0)->Arg(1);

}  // namespace
