/*
 * Reads the command line once, answers a refused line or --help with the usage, and otherwise
 * prepares the window and one sound output for the whole run. With a replay file it builds a
 * replaying Play, runs the game on it and reports the outcome, saving PNG pictures where the
 * replay differs. Without one it may set up recording, show the hall of fame, or let best::prepare
 * end the program, before the game's run plays the player.
 */
#include "start.h"

#include "best.h"
#include "hall.h"
#include "pngwrite.h"
#include "recording.h"
#include "replay.h"
#include "settings.h"
#include "window.h"
#include "writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

namespace start {

namespace {

// TMPDIR where it is set and not empty, else /tmp.
std::string folder_for_pictures() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// `b`, the picture of step `at_step` of the recording `path`, saved as a
// PNG file for the player to look at: its path, or why it was not saved.
std::string save(BITMAP* b, const std::string& path, int at_step, const char* what) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the base;
    // "rec/a.rec" gives "a.rec".
    const std::string base = path.substr(path.rfind('/') + 1);
    const std::string file = folder_for_pictures() + "/" + base + "-step-" + std::to_string(at_step) + "-" + what +
                             ".png";
    // Three bytes per pixel, row after row: a 640x480 picture takes 921600 bytes.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(b->w) * b->h * 3);
    // getpixel gives a colour in the bitmap's own depth, so each component is read back with that
    // depth.
    const int depth = bitmap_color_depth(b);
    std::size_t i = 0;
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const int c = getpixel(b, x, y);
            rgb[i++] = static_cast<std::uint8_t>(getr_depth(depth, c));
            rgb[i++] = static_cast<std::uint8_t>(getg_depth(depth, c));
            rgb[i++] = static_cast<std::uint8_t>(getb_depth(depth, c));
        }
    // A failed write becomes the text printed in place of a path, so the report still prints its
    // line.
    try {
        pngwrite::write(file, b->w, b->h, rgb);
    } catch (const std::exception& e) {
        return std::string("(not saved: ") + e.what() + ")";
    }
    return file;
}

// How the replay of `path` went, said on stdout (and what differed on
// stderr): the status to end with.
int report(const char* game, const std::string& path, const replay::Outcome& o) {
    using replay::Outcome;
    // Only a difference saves pictures, writes the reason to stderr and ends with 1.
    if (o.kind == Outcome::differs) {
        std::printf("replay differs at step %d\n", o.step);
        if (o.replayed)
            std::printf("the picture replayed at step %d: %s\n", o.step,
                        save(o.replayed.get(), path, o.step, "replayed").c_str());
        if (o.last_matched)
            std::printf("the last picture that matched, at step %d: %s\n", o.last_matched_step,
                        save(o.last_matched.get(), path, o.last_matched_step, "matched").c_str());
        // Flushed before stderr is written, so the lines keep their order where both streams go to
        // one place.
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", game, o.why.c_str());
        return 1;
    }
    std::string how;
    // Closed and cut replays add where they stopped; any other matched outcome adds nothing.
    if (o.kind == Outcome::closed) how = ", closed at step " + std::to_string(o.step);
    if (o.kind == Outcome::cut) how = ", cut short at step " + std::to_string(o.step);
    std::printf("replay matched %d pictures of %d steps%s\n", o.pictures_matched, o.total_steps, how.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(const char* game, int argc, const char* const* argv, hall::Run run, std::span<const sound::Effect> effects) {
    const settings::Command command = settings::parse(argc, argv);
    // As the player started it: arcade-<game> where installed.
    std::string started_as = argc > 0 && argv[0] && *argv[0] ? argv[0] : game;
    // As with save(): "/usr/bin/arcade-x" gives "arcade-x".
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
    sound::Options heard;
    heard.game = game;
    heard.muted = window::starts_muted();
    // Fast replays and --scores play no sound.
    heard.silent = command.fast || command.scores;
    sound::Output output(effects, heard);
    const sound::Bound bound(output);
    if (!command.replay.empty()) {
        replay::Options options;
        options.from = command.from;
        options.fast = command.fast;
        auto read = replay::Replay::read_file(game, command.replay, std::move(options));
        // read_file gives either a Replay or the text of why the file is refused.
        if (const std::string* refused = std::get_if<std::string>(&read)) {
            std::fputs(refused->c_str(), stderr);
            return 2;
        }
        recording::Play play(game, std::move(std::get<replay::Replay>(read)));
        const int status = run(play);
        // A game that could not start says why itself.
        if (play.replay()->outcome().kind == replay::Outcome::going) return status != 0 ? status : 1;
        return report(game, command.replay, play.replay()->outcome());
    }
    recording::Play play(game);
    if (!command.record.empty()) {
        // Checked before anything plays, so a file that cannot be written ends with 2 at once.
        if (const std::string why = writer::cannot_write(command.record); !why.empty()) {
            std::fprintf(stderr, "%s: cannot record into %s: %s\n", game, settings::printable(command.record).c_str(),
                         why.c_str());
            return 2;
        }
        play.writer().record_into(command.record);
    }
    // The hall of fame plays nothing to keep.
    if (command.best) return hall::show(game, run);
    // A status of 0 or more ends the program here; a negative one goes on to play.
    if (const int status = best::prepare(game, command, play.writer()); status >= 0) return status;
    return run(play);
}

}  // namespace start
