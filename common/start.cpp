#include "start.h"

#include "best.h"
#include "hall.h"
#include "recording.h"
#include "settings.h"
#include "window.h"

#include <cstdio>
#include <string>

namespace start {

int prepare(const char* game, int argc, const char* const* argv, hall::Run run) {
    const settings::Command command = settings::parse(argc, argv);
    // As the player started it: arcade-<game> where installed.
    std::string started_as = argc > 0 && argv[0] && *argv[0] ? argv[0] : game;
    started_as = started_as.substr(started_as.rfind('/') + 1);
    if (!command.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", game, command.error.c_str(), settings::usage(started_as, game).c_str());
        return 2;
    }
    if (command.help) {
        std::fputs(settings::usage(started_as, game).c_str(), stdout);
        return 0;
    }
    window::prepare(game, command);
    if (const int status = recording::prepare(game, command); status >= 0) return status;
    // The hall of fame plays nothing to keep.
    if (command.best) return hall::show(game, argc, argv, run);
    return best::prepare(game, command);
}

}  // namespace start
