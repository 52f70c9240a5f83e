// A scripted game of snake: the trail is led up, right and down, then back
// left into its own start, where it crashes; Restart, then Quit.
#include "headless.h"
#include "scripts.h"
#include "xdrive.h"

#include <optional>
#include <string>

using namespace xdrive;

namespace {

const Rgb yellow{255, 255, 0}, red{255, 0, 0}, black{0, 0, 0}, dark_blue{0, 0, 128};

bool shows_score(const Image& im, int score) {
    std::string text = "Score: " + std::string(score < 10 ? "0" : "") + std::to_string(score);
    return shows_text(im, 634 - text_width(text), 466, text, black);
}

bool waiting(const Image& im) { return near(im.at(320, 100), yellow) && shows_score(im, 0); }

// Leads the trail toward (x, y) until the score reaches `score`.
void lead(Game& game, int x, int y, int score) {
    game.move(x, y);
    game.wait_until([&](const Image& im) { return shows_score(im, score); }, 5s);
}

}  // namespace

void play_snake(Game& game, Shots& shots) {
    game.move(480, 120);
    game.wait_until(waiting, 10s);
    shots.take(game, "waiting");

    // A press anywhere starts play, and the head marker shows; the trail
    // starts at (312, 240).
    game.move(312, 0);
    game.hold_until(Button::left, [](const Image& im) { return im.count(0, 0, 640, 450, dark_blue) > 0; });
    lead(game, 312, 0, 3);      // up to (312, 216)
    lead(game, 639, 216, 6);    // right to (336, 216)
    shots.take(game, "running");
    lead(game, 336, 479, 9);    // down to (336, 240)
    game.move(0, 240);          // left, into the first points
    game.wait_until([](const Image& im) { return near(im.at(320, 100), red); }, 5s);
    shots.take(game, "game-over");

    game.move(150, 470);
    game.click_until(Button::left, [&] { return game.wait_until(waiting, 1s); });
    shots.take(game, "restarted");

    game.move(50, 470);
    game.click_until(Button::left, [&] { return game.wait_exit(1s).has_value(); });
}
