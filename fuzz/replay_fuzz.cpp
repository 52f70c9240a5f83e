// The fuzzer's replay: its input is a recording, read as the programs read
// one, and where it reads, the game it names played from it as with
// `--replay FILE --fast`: its steps fed from the file, its pictures drawn
// into memory and their digests checked. A picture that differs does not
// end the replay here, and each replay takes a bounded number of steps
// (replay::Options), so that strange but well-formed files drive the games
// themselves, far and fast.
#include "chase.h"
#include "files.h"
#include "gallery.h"
#include "recording.h"
#include "replay.h"
#include "rush.h"
#include "snake.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

namespace {

// Enough for every game to reach its own end in a file that plays it well
// (rush's countdown is 1,600 steps), and few enough that an input takes a
// small part of a second.
constexpr int max_steps = 2000;

bool all_match = false;  // ARCADE_FUZZ_ALL_MATCH: every input is a whole recording

// The game that the file's second line names, as the reading of a
// recording takes it; gallery where none is named (its reading refuses the
// file).
using Run = int (*)(recording::Play&);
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
    // The settings that a game reads at its start: none.
    setenv("XDG_CONFIG_HOME", "/nonexistent", 1);
    all_match = std::getenv("ARCADE_FUZZ_ALL_MATCH") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const char* name = nullptr;
    const Run run = game_of(text, name);
    replay::Options options;
    options.fast = true;
    options.max_steps = all_match ? 0 : max_steps;
    options.lenient = true;
    auto read = replay::Replay::read_text(name, text, "the input", std::move(options));
    if (const std::string* refused = std::get_if<std::string>(&read)) {
        // A file refused is refused with one line.
        if (refused->find('\n') != refused->size() - 1) std::abort();
        if (all_match) {
            std::fprintf(stderr, "replay_fuzz: %s", refused->c_str());
            std::abort();
        }
        return 0;
    }
    // Every game starts as a fresh program does, from a value of its own.
    recording::Play play(name, std::move(std::get<replay::Replay>(read)));
    run(play);
    // Where its inputs are recordings made by the programs (the test that
    // replays the kept ones), every picture matches: the games are played
    // here exactly as the programs play them.
    const replay::Outcome& outcome = play.replay()->outcome();
    if (all_match && (outcome.pictures_differing > 0 || outcome.kind == replay::Outcome::differs)) {
        std::fprintf(stderr, "replay_fuzz: %d pictures differ from the recording; %s\n", outcome.pictures_differing,
                     outcome.why.c_str());
        std::abort();
    }
    return 0;
}
