// Runs every benchmark, then prints each frame's cost as a ratio to the
// floor of its colour depth: clearing and blitting a bare 640x480 buffer.
#include "floor.h"
#include "headless.h"

#include <allegro.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

void floor_frame(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    headless::start(depth);
    BITMAP* buffer = create_bitmap(640, 480);
    for (auto _ : state) {
        clear_bitmap(buffer);
        blit(buffer, screen, 0, 0, 0, 0, 640, 480);
        benchmark::ClobberMemory();
    }
    destroy_bitmap(buffer);
    set_depth(state, depth);
}
BENCHMARK(floor_frame)->Name("floor")->Arg(16)->Arg(32);

// Keeps what the console shows, and the time per iteration of every run.
class Reporter : public benchmark::ConsoleReporter {
public:
    struct Result {
        std::string name;
        double ns;
        int depth;
    };
    std::vector<Result> results;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            auto depth = run.counters.find("depth");
            results.push_back({run.benchmark_name(), run.GetAdjustedRealTime() *
                                                         (run.time_unit == benchmark::kMicrosecond ? 1e3
                                                          : run.time_unit == benchmark::kMillisecond ? 1e6
                                                                                                      : 1.0),
                               depth == run.counters.end() ? 0 : static_cast<int>(depth->second.value)});
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::map<int, double> floor;
    for (const auto& r : reporter.results)
        if (r.name.rfind("floor/", 0) == 0) floor[r.depth] = r.ns;
    std::printf("\nFrames against the floor (clearing and blitting a bare 640x480 buffer):\n");
    for (const auto& r : reporter.results) {
        if (r.name.find("/frame") == std::string::npos || !floor.count(r.depth)) continue;
        std::printf("  %-44s %10.0f ns  %5.2fx the %d-bit floor (%.0f ns)\n", r.name.c_str(), r.ns,
                    r.ns / floor[r.depth], r.depth, floor[r.depth]);
    }
    benchmark::Shutdown();
    return 0;
}
