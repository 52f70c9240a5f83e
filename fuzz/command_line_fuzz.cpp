// The fuzzer's command line: the arguments of a game program, its input
// split at every NUL byte. Each line is taken, or refused with one line
// that says why; what is taken is a choice the game can show.
#include "settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args{"arcade-gallery"};
    std::string arg;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(arg);
            arg.clear();
        } else {
            arg += static_cast<char>(data[i]);
        }
    }
    if (size > 0) args.push_back(arg);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    const settings::Command c = settings::parse(static_cast<int>(args.size()), argv.data());
    if (!c.error.empty()) {
        if (c.error.find('\n') != std::string::npos) std::abort();  // one line
        return 0;
    }
    if (c.scale && (*c.scale < 1 || *c.scale > settings::max_scale)) std::abort();
    if (!c.record.empty() && !c.replay.empty()) std::abort();
    if (c.fast && c.replay.empty()) std::abort();
    if (c.from < 1 || (c.from > 1 && c.replay.empty())) std::abort();
    if (c.scores && (!c.record.empty() || !c.replay.empty())) std::abort();
    const settings::Choice chosen = settings::for_this_run(settings::Choice{3, true}, c);
    if (chosen.scale < 1 || chosen.scale > settings::max_scale) std::abort();
    if (c.help && settings::usage(args.front(), "gallery").empty()) std::abort();
    return 0;
}
