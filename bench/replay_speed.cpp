// How fast a replay with --fast checks a recording, beside how long the
// game took to play: each kept recording (testing/recordings) replayed by
// its built program, with no display, the best of a few runs timed whole
// (start-up included); and how large the recording is for a minute of play.
#include "programs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Each game's steps a second: a step is what a recording counts.
const std::map<std::string, double> steps_per_second = {
    {"gallery", 30}, {"snake", 30}, {"chase", 50}, {"rush", 40}};

// Seconds that one replay took, start to end; negative where it failed.
double replay(const std::string& program, const std::string& file) {
    std::fflush(stdout);  // not twice, from the child too
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        unsetenv("DISPLAY");
        if (!std::freopen("/dev/null", "w", stdout)) _exit(127);
        execl(program.c_str(), program.c_str(), "--replay", file.c_str(), "--fast", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace

int main() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(RECORDINGS_DIR))
        if (entry.path().extension() == ".rec") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::printf("Replays with --fast (no display), best of 5, beside the game's time in play:\n\n");
    std::printf("%-14s %7s %9s %10s %11s %10s %12s\n", "recording", "steps", "pictures", "play (s)", "--fast (s)",
                "x faster", "KB a minute");
    for (const auto& file : files) {
        const std::string name = file.stem();
        const std::string game = name.substr(0, name.find('-'));
        const Program* p = program(game);
        if (!p || !steps_per_second.count(game)) continue;
        std::ifstream in(file);
        int steps = 0, pictures = 0;
        for (std::string line; std::getline(in, line);) {
            std::istringstream words(line);
            std::string word, number;
            words >> word >> number;
            if (word == "picture") ++pictures;
            if (word == "step") steps = std::stoi(number.substr(number.find('-') + 1));
        }
        const double played = steps / steps_per_second.at(game);
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const double t = replay(p->path, file);
            if (t < 0) {
                std::printf("%-14s the replay failed\n", name.c_str());
                best = -1;
                break;
            }
            best = std::min(best, t);
        }
        if (best < 0) continue;
        const double kb_a_minute = fs::file_size(file) / 1000.0 / (played / 60);
        std::printf("%-14s %7d %9d %10.1f %11.3f %10.0f %12.0f\n", name.c_str(), steps, pictures, played, best,
                    played / best, kb_a_minute);
    }
    return 0;
}
