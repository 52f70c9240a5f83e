// Conventions of the benchmarks: a frame benchmark is named "<game>/frame/...",
// does what the game's frame does (draw into the back buffer, then blit it to
// `screen`, a memory bitmap here) and sets the counter "depth" to its colour
// depth, so that the report can set it beside the floor of that depth,
// "floor/<depth>": clearing and blitting a bare 640x480 buffer.
//
// A frame shown larger (a window at scale 2, a 3840x2160 full screen) also
// sets the counter "window" to the window's width, and is set beside the
// floor of that depth and window: clearing the buffer and enlarging it onto
// the window ("floor/<depth>/<window>").
//
// A game in play on a larger window, "<game>/shown/...", shows each picture
// as the program does: a step, the frame, and only the parts of the picture
// that changed since the one before enlarged onto the window. It sets the
// counter "changed" to the share of the picture's pixels in those parts, and
// is set beside the floor of what changed: a bare frame, the comparing of
// two pictures ("compare/<depth>"), and the enlarging of the pixels that
// changed alone (that share of the whole picture's floor).
#pragma once

#include "layout.h"
#include "picture.h"
#include "window.h"

#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

inline void set_depth(benchmark::State& state, int depth) {
    state.counters["depth"] = benchmark::Counter(depth);
}

// The windows larger than 640x480 that frames are measured on, by index
// (a benchmark's argument): a window at scale 2, a 3840x2160 full screen.
inline layout::Layout larger_window(int index) {
    return index == 0 ? layout::windowed(2, 0, 0) : layout::full_screen(3840, 2160);
}

// Runs `frame`, which draws a frame on `screen` as the game draws it on its
// picture, then enlarges that onto a window laid out as `layout`, as the
// program shows it there.
template <class Frame>
void enlarged(benchmark::State& state, const layout::Layout& layout, Frame frame) {
    BITMAP* shown = create_bitmap(layout.width, layout.height);
    for (auto _ : state) {
        frame();
        picture::enlarge(screen, shown, layout);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(shown);
    state.counters["window"] = benchmark::Counter(layout.width);
}

// How many pixels of two 640x480 pictures of one depth differ.
inline long pixels_that_differ(BITMAP* a, BITMAP* b) {
    const int bytes = (bitmap_color_depth(a) + 7) / 8;
    long n = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) n += std::memcmp(a->line[y] + x * bytes, b->line[y] + x * bytes, bytes) != 0;
    return n;
}

// The pointer going round a circle of radius 150 about the picture's middle
// once in 120 frames, as a player's might: where it stands at frame `i`.
inline int circle_x(long i) { return 320 + static_cast<int>(150 * std::cos(2 * M_PI * static_cast<double>(i) / 120)); }
inline int circle_y(long i) { return 240 + static_cast<int>(150 * std::sin(2 * M_PI * static_cast<double>(i) / 120)); }

// Runs `step` and `frame` (which draws on `screen` as the game draws on its
// picture) in turn, with the game laid out anew by `reset` (outside the
// timing) every `run` pictures, and shows each picture on a window laid out
// as `layout` as the program shows it in play: the parts that differ from
// the picture before, enlarged. Sets the counters "changed", the share of
// the pixels that differ from the picture before, and "parts", the share
// of the picture in the parts enlarged.
template <class Reset, class Step, class Frame>
void shown(benchmark::State& state, const layout::Layout& layout, int run, Reset reset, Step step, Frame frame) {
    reset();  // starts the library, at the game's colour depth
    BITMAP* on = create_bitmap(layout.width, layout.height);
    BITMAP* before = create_bitmap(640, 480);
    // The game laid out, and its picture shown whole, as after a switch.
    const auto lay_out = [&] {
        reset();
        frame();
        picture::enlarge(screen, on, layout);
        blit(screen, before, 0, 0, 0, 0, 640, 480);
    };
    long pictures = 0;
    double changed = 0, in_parts = 0;
    for (auto _ : state) {
        if (pictures % run == 0) {
            state.PauseTiming();
            lay_out();
            state.ResumeTiming();
        }
        step(pictures);
        frame();
        const std::vector<picture::Part> parts = picture::changes(screen, before);
        state.PauseTiming();
        changed += static_cast<double>(pixels_that_differ(screen, before));
        state.ResumeTiming();
        for (const picture::Part& p : parts) {
            picture::enlarge_part(screen, on, layout, p);
            blit(screen, before, p.x, p.y, p.x, p.y, p.w, p.h);
            in_parts += static_cast<double>(p.w) * p.h;
        }
        ++pictures;
        benchmark::ClobberMemory();
    }
    destroy_bitmap(before);
    destroy_bitmap(on);
    state.counters["window"] = benchmark::Counter(layout.width);
    const double pixels = pictures ? pictures * 640.0 * 480 : 1;
    state.counters["changed"] = benchmark::Counter(changed / pixels);
    state.counters["parts"] = benchmark::Counter(in_parts / pixels);
}

