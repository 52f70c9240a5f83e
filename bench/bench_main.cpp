// Runs every benchmark, then prints each frame's cost as a ratio to the
// floor of its colour depth: clearing and blitting a bare 640x480 buffer.
#include "floor.h"
#include "headless.h"

#include <allegro.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// The floor of a 640x480 frame at the depth in the argument. Named "floor" with one argument, it
// reports as "floor/16" and "floor/32", the prefix that main gathers floors by. With no "window"
// counter, its key there is {depth, 0}.
void floor_frame(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    headless::start(depth);
    BITMAP* buffer = create_bitmap(640, 480);
    for (auto _ : state) {
        clear_bitmap(buffer);
        blit(buffer, screen, 0, 0, 0, 0, 640, 480);
        // Keeps the compiler from dropping the writes to `screen` as if nothing read them.
        benchmark::ClobberMemory();
    }
    destroy_bitmap(buffer);
    // The "depth" counter is what ReportRuns reads to pair each frame with the floor of its colour
    // depth.
    set_depth(state, depth);
}
BENCHMARK(floor_frame)->Name("floor")->Arg(16)->Arg(32);

// The floor of a frame shown larger: clearing the buffer and enlarging it
// onto the window.
void floor_enlarged(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    headless::start(depth);
    BITMAP* buffer = create_bitmap(640, 480);
    // The second argument picks the window through larger_window: 0 is scale 2, 1 is the full
    // screen. enlarged sets "window" to that layout's width, so "floor/32/1" is keyed {32, 3840}.
    enlarged(state, larger_window(static_cast<int>(state.range(1))), [&] { clear_bitmap(buffer); });
    destroy_bitmap(buffer);
    set_depth(state, depth);
}
// The product gives four runs: each depth on each larger window.
BENCHMARK(floor_enlarged)->Name("floor")->ArgsProduct({{16, 32}, {0, 1}});

// What finding the changes of a picture costs at the least: comparing two
// 640x480 pictures that do not differ, every row of them.
void compare(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    headless::start(depth);
    BITMAP* a = create_bitmap(640, 480);
    BITMAP* b = create_bitmap(640, 480);
    clear_bitmap(a);
    clear_bitmap(b);
    // DoNotOptimize keeps the list of changes from being discarded, so each iteration really
    // compares the two pictures.
    for (auto _ : state) benchmark::DoNotOptimize(picture::changes(a, b));
    destroy_bitmap(a);
    destroy_bitmap(b);
    set_depth(state, depth);
}
// main keeps these by depth and adds them to the floor of each picture shown by its changes.
BENCHMARK(compare)->Name("compare")->Arg(16)->Arg(32);

// Shows what the console shows, and keeps the time per iteration of every
// benchmark: the median where repetitions give one, else the single run.
class Reporter : public benchmark::ConsoleReporter {
public:
    // Tabular output without colour codes when stdout is not a terminal, such as a file or pipe.
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    // changed and parts stay at -1 where the run set no such counter.
    struct Result {
        double ns = 0;
        int depth = 0;
        int window = 0;  // its width, for a frame shown larger; 0 at 640x480
        double changed = -1;  // the share of the picture that changed, where shown by its changes
        double parts = -1;    // the share of the picture in the parts shown
        bool median = false;
    };
    // Keyed by run name; `order` keeps the first time each name was seen, so the summaries follow
    // the order the benchmarks ran in.
    std::map<std::string, Result> results;
    std::vector<std::string> order;

    // Called with each benchmark's runs. That is its repetitions and, when asked for, its
    // aggregates.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // Only plain runs and the median aggregate are kept; mean, stddev and any other
            // aggregate are skipped.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            // run_name.str() carries no aggregate suffix, so a median lands on the same key as its
            // repetitions.
            const std::string name = run.run_name.str();
            if (!results.count(name)) order.push_back(name);
            Result& r = results[name];
            // A median already stored is never overwritten by a plain run. A plain run is
            // overwritten by the next one, or by the median.
            if (r.median && !median) continue;
            auto depth = run.counters.find("depth");
            // The adjusted real time is per iteration, in the run's time unit. Dividing by the
            // unit's multiplier gives seconds: 2.5 µs becomes 2.5 / 1e6 * 1e9 = 2500 ns.
            r.ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            r.depth = depth == run.counters.end() ? 0 : static_cast<int>(depth->second.value);
            auto window = run.counters.find("window");
            r.window = window == run.counters.end() ? 0 : static_cast<int>(window->second.value);
            auto changed = run.counters.find("changed");
            r.changed = changed == run.counters.end() ? -1 : changed->second.value;
            auto parts = run.counters.find("parts");
            r.parts = parts == run.counters.end() ? -1 : parts->second.value;
            r.median = median;
        }
    }
};

const char* const about = R"(What it measures
  For each game, one update step and one frame (drawn into the back buffer,
  then blitted, as the game's frame does), at a typical state and at the
  worst state that play can reach; and the floor that no frame can beat:
  clearing and blitting a bare 640x480 buffer, at 16 and 32 bits a pixel.
  A typical frame is also measured enlarged onto a window at scale 2
  (1280x960) and onto a 3840x2160 full screen (scale 4), beside the floor
  of each: clearing the buffer and enlarging it onto that window. That is
  what a whole picture costs, after a switch; in play, each game also steps
  and shows each picture on those windows as the program does, only where
  it changed since the picture before, beside the floor of what changed.

How to read it
  After the library's table of every benchmark come two summaries:
  - Frames against the floor: each frame's time divided by the floor of its
    colour depth. 1.00x costs no more than a bare clear and blit; 2.00x
    costs twice that. Without the floor (a --benchmark_filter that leaves
    it out) the frames are shown with their times alone.
  - In play on a larger window: a step and its picture, shown where it
    changed, divided by the floor of what changed: a bare frame, comparing
    two pictures, and enlarging the share of the picture that changed.
  - Steps: the time of one update step, in microseconds.
  With --benchmark_repetitions the summaries take the medians.
  Example: --benchmark_filter='floor|snake' --benchmark_repetitions=5
           --benchmark_report_aggregates_only=true

The options are the benchmark library's own:
)";

}  // namespace

int main(int argc, char** argv) {
    // `about` is flushed before the library sees "--help", so it comes out ahead of the library's
    // list of options.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(about, stdout);
            std::fflush(stdout);
            argv[i] = const_cast<char*>("--help");  // the library prints its options and exits
        }
    }
    // Initialize removes the flags it knows from argv; anything left over is reported and the
    // program exits with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Summaries, each only when the benchmarks that ran give it anything.
    std::map<std::pair<int, int>, double> floor;  // by depth and window
    // Keyed by the "compare/" runs' depth.
    std::map<int, double> comparing;              // by depth
    for (const auto& [name, r] : reporter.results) {
        if (name.rfind("floor/", 0) == 0) floor[{r.depth, r.window}] = r.ns;
        if (name.rfind("compare/", 0) == 0) comparing[r.depth] = r.ns;
    }
    std::vector<std::string> frames, steps, shown;
    char line[320];
    for (const std::string& name : reporter.order) {
        const Reporter::Result& r = reporter.results[name];
        // "/shown" is tested before "/frame", so a name holding both counts as shown.
        if (name.find("/shown") != std::string::npos) {
            // The floor of a picture shown by its changes: a bare frame,
            // finding what changed, and enlarging the share that did.
            const std::pair<int, int> bare{r.depth, 0}, whole{r.depth, r.window};
            // The ratio needs all three floors at this depth; without any one of them, the line
            // shows the shares alone.
            if (floor.count(bare) && floor.count(whole) && comparing.count(r.depth)) {
                // For example, a bare floor of 300 ns, comparing at 100 ns, a changed share of 0.1
                // and a whole floor of 2000 ns give 600 ns. A run of 1200 ns then reads 2.00x.
                const double least = floor[bare] + comparing[r.depth] + r.changed * floor[whole];
                // snprintf cuts a line longer than the 320-byte buffer rather than overflowing it.
                std::snprintf(line, sizeof line, "  %-40s %8.0f ns  %5.2fx the floor of its %5.2f%% changed (%.0f ns), %5.1f%% sent",
                              name.c_str(), r.ns, r.ns / least, 100 * r.changed, least, 100 * r.parts);
            } else {
                std::snprintf(line, sizeof line, "  %-40s %8.0f ns  %5.2f%% changed (the floors did not run), %5.1f%% sent",
                              name.c_str(), r.ns, 100 * r.changed, 100 * r.parts);
            }
            shown.push_back(line);
        } else if (name.find("/frame") != std::string::npos) {
            // Window 0 is a 640x480 frame, so it meets the plain "floor/<depth>" run.
            const std::pair<int, int> key{r.depth, r.window};
            // The label reads, for example, "16-bit", or "32-bit 3840-wide" for a larger window.
            const std::string which =
                std::to_string(r.depth) + "-bit" + (r.window ? " " + std::to_string(r.window) + "-wide" : "");
            if (floor.count(key))
                std::snprintf(line, sizeof line, "  %-56s %10.0f ns  %5.2fx the %s floor (%.0f ns)", name.c_str(),
                              r.ns, r.ns / floor[key], which.c_str(), floor[key]);
            else
                std::snprintf(line, sizeof line, "  %-56s %10.0f ns  (the %s floor did not run)", name.c_str(), r.ns,
                              which.c_str());
            frames.push_back(line);
        } else if (name.find("/step") != std::string::npos) {
            // ns / 1000 gives microseconds, with three decimals.
            std::snprintf(line, sizeof line, "  %-48s %10.3f us", name.c_str(), r.ns / 1000);
            steps.push_back(line);
        }
    }
    if (!frames.empty()) {
        // Without any floor, frames are listed under a plain heading with their times alone.
        std::printf(floor.empty() ? "\nFrames:\n"
                                  : "\nFrames against the floor (clearing and blitting a bare 640x480 buffer; for a "
                                    "window\nlarger, clearing it and enlarging it onto the window):\n");
        for (const std::string& l : frames) std::printf("%s\n", l.c_str());
    }
    if (!shown.empty()) {
        std::printf("\nIn play on a larger window, a step and its picture shown where it changed, against the floor of\n"
                    "what changed (a bare 640x480 frame, comparing two pictures, and enlarging the pixels that changed\n"
                    "alone), and the share of the picture in the parts enlarged and sent:\n");
        for (const std::string& l : shown) std::printf("%s\n", l.c_str());
    }
    if (!steps.empty()) {
        std::printf("\nSteps:\n");
        for (const std::string& l : steps) std::printf("%s\n", l.c_str());
    }
    // Shutdown follows the summaries, which read only the reporter's own copies of the results.
    benchmark::Shutdown();
    return 0;
}
