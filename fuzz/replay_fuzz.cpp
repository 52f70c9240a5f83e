// The fuzzer's replay: its input is a file given to `--replay FILE --fast`,
// read as the program reads it, and where it reads, the game it names
// played from it: its steps fed from the file, its pictures drawn into
// memory and their digests checked. A picture that differs does not end
// the replay here, and each replay takes a bounded number of steps
// (recording::for_fuzzing()), so that strange but well-formed files drive
// the games themselves, far and fast.
#include "chase.h"
#include "desktop.h"
#include "files.h"
#include "gallery.h"
#include "recording.h"
#include "rand15.h"
#include "rush.h"
#include "snake.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Enough for every game to reach its own end in a file that plays it well
// (rush's countdown is 1,600 steps), and few enough that an input takes a
// small part of a second.
constexpr int max_steps = 2000;

std::string file;  // where each input is written, to be read as a file
bool all_match = false;  // ARCADE_FUZZ_ALL_MATCH: every input is a whole recording

// Every game starts as a fresh program does: no close asked for, the random
// numbers unseeded. (Each run() sets the rest of its state itself, and
// undoes what it made however its replay ends.)
void start_fresh() {
    desktop::close_requested = false;
    rand15::srand(1);
}

// The game that the file's second line names, as the reading of a
// recording takes it; gallery where none is named (its reading refuses the
// file).
using Run = int (*)(int, const char* const*);
Run game_of(std::string_view text, const char*& name) {
    const struct {
        const char* name;
        Run run;
    } games[] = {{"snake", snake::run}, {"chase", chase::run}, {"rush", rush::run}, {"gallery", gallery::run}};
    const std::size_t second = text.find('\n');
    const std::size_t end = second == std::string_view::npos ? second : text.find('\n', second + 1);
    const auto w = files::words(second == std::string_view::npos ? "" : text.substr(second + 1, end - second - 1));
    for (const auto& g : games)
        if (w.size() == 2 && w[0] == "game" && w[1] == g.name) {
            name = g.name;
            return g.run;
        }
    name = "gallery";
    return gallery::run;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    char name[] = "/arcade-replay-fuzz-XXXXXX";
    file = folder + name;
    const int fd = mkstemp(file.data());
    if (fd < 0) {
        std::perror("replay_fuzz: cannot make its file");
        std::exit(1);
    }
    close(fd);
    std::atexit([] { unlink(file.c_str()); });
    // The settings that a game reads at its start: none.
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    all_match = std::getenv("ARCADE_FUZZ_ALL_MATCH") != nullptr;
    recording::for_fuzzing(all_match ? 1 << 30 : max_steps);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
    const char* name = nullptr;
    const Run run = game_of(text, name);
    const char* argv[] = {name, "--replay", file.c_str(), "--fast", nullptr};
    start_fresh();
    int differing = 0;
    try {
        run(4, argv);
    } catch (const recording::Ended& end) {
        differing = end.differing;
    }
    // A file refused is refused with one line.
    const std::string& refused = recording::refused();
    if (!refused.empty() && refused.find('\n') != refused.size() - 1) std::abort();
    // Where its inputs are recordings made by the programs (the test that
    // replays the kept ones), every picture matches: the games are played
    // here exactly as the programs play them.
    if (all_match && (differing > 0 || !refused.empty())) {
        std::fprintf(stderr, "replay_fuzz: %d pictures differ from the recording%s\n", differing, refused.c_str());
        std::abort();
    }
    return 0;
}
