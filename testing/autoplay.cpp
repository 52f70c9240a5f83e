// autoplay GAME PROGRAM FOLDER [OPTION...]: plays a short scripted game of
// GAME (the built PROGRAM, started with the OPTIONs: --record FILE, say) in
// a virtual display, saves screenshots into FOLDER and prints their paths.
// Exits with the game's own status. The game is kept (should it rank) in a
// folder of its own, gone with it; AUTOPLAY_DATA_HOME names another, the
// XDG_DATA_HOME of a player whose best games it joins.
#include "scripts.h"
#include "xdrive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

namespace {

// A signal's name, "SIGSEGV".
std::string sigabbrev(int signal) {
    const char* name = sigabbrev_np(signal);
    return name ? std::string("SIG") + name : "signal " + std::to_string(signal);
}

struct Script {
    const char* game;
    void (*play)(xdrive::Game&, xdrive::Shots&);
};

const Script scripts[] = {
#ifdef HAVE_SCRIPT_gallery
    {"gallery", play_gallery},
#endif
#ifdef HAVE_SCRIPT_snake
    {"snake", play_snake},
#endif
#ifdef HAVE_SCRIPT_chase
    {"chase", play_chase},
#endif
#ifdef HAVE_SCRIPT_rush
    {"rush", play_rush},
#endif
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: autoplay GAME PROGRAM FOLDER [OPTION...]\n");
        return 2;
    }
    const Script* script = nullptr;
    for (const Script& s : scripts)
        if (std::strcmp(s.game, argv[1]) == 0) script = &s;
    if (!script) {
        std::fprintf(stderr, "autoplay: no scripted game of %s\n", argv[1]);
        return 2;
    }
    try {
        xdrive::Launch launch;
        launch.args.assign(argv + 4, argv + argc);
        const char* data_home = std::getenv("AUTOPLAY_DATA_HOME");
        if (data_home) launch.env.push_back({"XDG_DATA_HOME", data_home});
        xdrive::Game game(argv[2], nullptr, launch);
        if (!game.wait_window()) {
            auto end = game.wait_exit(xdrive::Millis(2000));
            std::fprintf(stderr, "autoplay: %s showed no window%s%s", argv[1],
                         end ? ": " : "\n", end ? end->err.c_str() : "");
            return 1;
        }
        std::printf("Screenshots of a scripted game of %s:\n", argv[1]);
        std::fflush(stdout);
        xdrive::Shots shots(argv[3]);
        script->play(game, shots);
        auto end = game.wait_exit(xdrive::Millis(120000));
        if (!end) {
            std::fprintf(stderr, "autoplay: %s did not end\n", argv[1]);
            return 1;
        }
        if (!end->err.empty()) std::fputs(end->err.c_str(), stderr);
        std::fputs(end->out.c_str(), stdout);
        std::string how = "with status " + std::to_string(end->status);
        if (end->signal)
            how = "by signal " + std::to_string(end->signal) + " (" + sigabbrev(end->signal) + ": " +
                  strsignal(end->signal) + (end->core ? ", core dumped" : "") + ")";
        std::printf("%s ended %s after its scripted game (peak memory %ld KiB).\n", argv[1], how.c_str(),
                    end->peak_kib);
        if (!data_home)
            std::printf("A scripted game is kept in a folder of its own, gone with it: not among your best games.\n");
        return end->signal ? 128 + end->signal : end->status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "autoplay: %s\n", e.what());
        return 1;
    }
}
