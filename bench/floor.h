// Conventions of the benchmarks: a frame benchmark is named "<game>/frame/...",
// does what the game's frame does (draw into the back buffer, then blit it to
// `screen`, a memory bitmap here) and sets the counter "depth" to its colour
// depth, so that the report can set it beside the floor of that depth,
// "floor/<depth>": clearing and blitting a bare 640x480 buffer.
#pragma once

#include <benchmark/benchmark.h>

inline void set_depth(benchmark::State& state, int depth) {
    state.counters["depth"] = benchmark::Counter(depth);
}
