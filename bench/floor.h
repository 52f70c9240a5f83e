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
#pragma once

#include "window.h"

#include <allegro.h>
#include <benchmark/benchmark.h>

inline void set_depth(benchmark::State& state, int depth) {
    state.counters["depth"] = benchmark::Counter(depth);
}

// The windows larger than 640x480 that frames are measured on, by index
// (a benchmark's argument): a window at scale 2, a 3840x2160 full screen.
inline window::Layout larger_window(int index) {
    return index == 0 ? window::windowed(2, 0, 0) : window::full_screen(3840, 2160);
}

// Runs `frame`, which draws a frame on `screen` as the game draws it on its
// picture, then enlarges that onto a window laid out as `layout`, as the
// program shows it there.
template <class Frame>
void enlarged(benchmark::State& state, const window::Layout& layout, Frame frame) {
    BITMAP* shown = create_bitmap(layout.width, layout.height);
    for (auto _ : state) {
        frame();
        window::enlarge(screen, shown, layout);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(shown);
    state.counters["window"] = benchmark::Counter(layout.width);
}
