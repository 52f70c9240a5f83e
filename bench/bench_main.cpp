// Runs every benchmark, then prints each frame's cost as a ratio to the
// floor of its colour depth: clearing and blitting a bare 640x480 buffer.
#include "floor.h"
#include "headless.h"

#include <allegro.h>

#include <unistd.h>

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

// Shows what the console shows, and keeps the time per iteration of every
// benchmark: the median where repetitions give one, else the single run.
class Reporter : public benchmark::ConsoleReporter {
public:
    Reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    struct Result {
        double ns = 0;
        int depth = 0;
        bool median = false;
    };
    std::map<std::string, Result> results;
    std::vector<std::string> order;

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.str();
            if (!results.count(name)) order.push_back(name);
            Result& r = results[name];
            if (r.median && !median) continue;
            auto depth = run.counters.find("depth");
            r.ns = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            r.depth = depth == run.counters.end() ? 0 : static_cast<int>(depth->second.value);
            r.median = median;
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
    for (const auto& [name, r] : reporter.results)
        if (name.rfind("floor/", 0) == 0) floor[r.depth] = r.ns;
    std::printf("\nFrames against the floor (clearing and blitting a bare 640x480 buffer):\n");
    for (const std::string& name : reporter.order) {
        const Reporter::Result& r = reporter.results[name];
        if (name.find("/frame") == std::string::npos || !floor.count(r.depth)) continue;
        std::printf("  %-48s %10.0f ns  %5.2fx the %d-bit floor (%.0f ns)\n", name.c_str(), r.ns,
                    r.ns / floor[r.depth], r.depth, floor[r.depth]);
    }
    std::printf("\nSteps:\n");
    for (const std::string& name : reporter.order)
        if (name.find("/step") != std::string::npos)
            std::printf("  %-48s %10.3f us\n", name.c_str(), reporter.results[name].ns / 1000);
    benchmark::Shutdown();
    return 0;
}
