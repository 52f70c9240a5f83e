// The cost of one step of gallery (spawn, update pass, removal pass, shot)
// and of one frame (the field, the crosshair and the heads-up line drawn into
// the back buffer, then blitted), in a typical game and in the fullest one:
// difficulty 30 and 400 things in the list.
#include "floor.h"
#include "gallery.h"
#include "headless.h"
#include "rand15.h"

#include <chrono>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <random>

namespace {

using namespace gallery;

struct Field {
    float difficulty;
    int baddies;
    int bonuses;
    int particles;
};

// Typical: two minutes into a game, a few targets and the bits of the last
// two hits. Fullest: past 22.5 every step spawns, so about 18 targets are on
// their way down at 30 pixels a step, and the rest of the 400 are particles.
constexpr Field typical{10.0f, 5, 1, 40};
constexpr Field fullest{30.0f, 18, 0, 382};

// Lays out the field the same way every time: the targets one above the
// other from the top to the bottom edge (the lowest one gets through in the
// next step), the particles scattered over the window.
void lay_out(const Field& f) {
    reset_state();
    difficulty = f.difficulty;
    const int targets = f.baddies + f.bonuses;
    for (int i = 0; i < targets; ++i) {
        const int x = 20 + (i * 233) % 601;
        const float speed = f.difficulty * (1.0f + 0.002f * (i % 7));
        Thing* t;
        if (i < f.baddies) {
            auto* b = new Baddie(x, speed);
            b->y = -20.0f + speed + (469.0f + 20.0f - speed) * i / (targets - 1);
            t = b;
        } else {
            auto* b = new Bonus(x, speed);
            b->y = -20.0f + speed + (469.0f + 20.0f - speed) * i / (targets - 1);
            t = b;
        }
        things.emplace_back(t);
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> px(0, 639), py(0, 479);
    std::uniform_real_distribution<float> v(-2.0f, 2.0f);
    const int blue = makecol(0, 50, 255), orange = makecol(255, 200, 0);
    for (int i = 0; i < f.particles; ++i)
        things.push_back(std::make_unique<Particle>(px(random), py(random), v(random), v(random),
                                                    i % 5 ? blue : orange));
}

void set_up() {
    headless::start(32);
    if (!buffer) create_bitmaps();
}

// The step of a typical game presses nothing; the fullest one fires a shot
// that hits the second target from the top, which adds 20 particles. The
// field is laid out again before every step, outside the timing.
void step_at(benchmark::State& state, const Field& f, bool shot) {
    set_up();
    for (auto _ : state) {
        lay_out(f);
        rand15::srand(12345);
        Play play;
        if (shot) {
            auto it = std::next(things.begin());
            auto* b = static_cast<Baddie*>(it->get());
            headless::set_mouse(static_cast<int>(b->x), static_cast<int>(b->y + b->speed), 1);
        } else {
            headless::set_mouse(320, 240, 0);
        }
        const auto start = std::chrono::steady_clock::now();
        step(play);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(score);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    things.clear();
}

void step_typical(benchmark::State& state) { step_at(state, typical, false); }
void step_fullest(benchmark::State& state) { step_at(state, fullest, true); }
BENCHMARK(step_typical)->Name("gallery/step/typical")->UseManualTime();
BENCHMARK(step_fullest)->Name("gallery/step/difficulty:30/things:400")->UseManualTime();

// A frame's state: the field, a heads-up line with every kind of block and
// a long score, the crosshair in the field.
void frame_state(const Field& f) {
    set_up();
    lay_out(f);
    health = 3;
    ammo = 4;
    score = 123450;
    headless::set_mouse(300, 200);
}

void frame_at(benchmark::State& state, const Field& f) {
    frame_state(f);
    Play play;
    for (auto _ : state) {
        draw_frame(play);
        benchmark::ClobberMemory();
    }
    set_depth(state, 32);
    things.clear();
}

void frame_typical(benchmark::State& state) { frame_at(state, typical); }
void frame_fullest(benchmark::State& state) { frame_at(state, fullest); }
BENCHMARK(frame_typical)->Name("gallery/frame/typical");
BENCHMARK(frame_fullest)->Name("gallery/frame/difficulty:30/things:400");

// The typical frame, shown on a larger window (larger_window()).
void frame_larger(benchmark::State& state) {
    frame_state(typical);
    Play play;
    enlarged(state, larger_window(static_cast<int>(state.range(0))), [&] { draw_frame(play); });
    set_depth(state, 32);
    things.clear();
}
BENCHMARK(frame_larger)->Name("gallery/frame/typical")->ArgName("larger")->Arg(0)->Arg(1);

// Play from the typical field on a larger window, the pointer going round:
// a step and its picture, shown where it changed (shown()).
void shown_larger(benchmark::State& state) {
    std::optional<Play> play;
    shown(
        state, larger_window(static_cast<int>(state.range(0))), 30,
        [&] {
            frame_state(typical);
            rand15::srand(12345);
            play.emplace();
        },
        [&](long i) {
            headless::set_mouse(circle_x(i), circle_y(i));
            step(*play);
        },
        [&] { draw_frame(*play); });
    set_depth(state, 32);
    things.clear();
}
BENCHMARK(shown_larger)->Name("gallery/shown/typical")->ArgName("larger")->Arg(0)->Arg(1);

}  // namespace
