// A scripted game of chase: the pointer goes after the pellet nearest to
// the player's ball for a while, then sits on the hunter until it catches
// the player; the left button plays a second round, which ends the same
// way, and the right button quits.
#include "scripts.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

using namespace xdrive;

namespace {

const Rgb player_yellow{200, 200, 0}, hunter_grey{180, 180, 180}, pellet_green{0, 210, 0}, white{255, 255, 255};
constexpr int tolerance = 12;

using Point = std::pair<int, int>;

std::optional<Point> middle_of(const Image& im, const Rgb& colour) {
    long sx = 0, sy = 0, n = 0;
    for (int y = 10; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x)
            if (near(im.at(x, y), colour, tolerance)) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n == 0) return std::nullopt;
    return Point{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

// The green pixel nearest to `from`: a pellet's disc.
std::optional<Point> nearest_pellet(const Image& im, Point from) {
    std::optional<Point> best;
    long best_d = 0;
    for (int y = 10; y < im.height; y += 2)
        for (int x = 0; x < im.width; x += 2)
            if (near(im.at(x, y), pellet_green, tolerance)) {
                long dx = x - from.first, dy = y - from.second, d = dx * dx + dy * dy;
                if (!best || d < best_d) {
                    best = Point{x, y};
                    best_d = d;
                }
            }
    return best;
}

bool prompt_shows(const Image& im) { return shows_text(im, 1, 1, "Game over. Score: ", white, nullptr, tolerance); }

// Plays one round: `hunt_for` of going after pellets, then into the hunter.
// Returns once the prompt shows (or the game has gone).
bool play_round(Game& game, Shots& shots, const std::string& name, std::chrono::seconds hunt_for) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    bool shot_taken = false;
    while (game.running()) {
        Image im = game.capture();
        if (im.width == 0) return false;
        if (prompt_shows(im)) {
            pause(200ms);
            shots.take(game, name + "-game-over");
            return true;
        }
        const auto elapsed = Clock::now() - start;
        if (!shot_taken && elapsed >= 2s) {
            shots.take(game, name);
            shot_taken = true;
        }
        auto player = middle_of(im, player_yellow);
        if (elapsed < hunt_for && player) {
            if (auto pellet = nearest_pellet(im, *player)) game.move(pellet->first, pellet->second);
        } else if (elapsed > 90s) {
            return false;
        } else if (auto hunter = middle_of(im, hunter_grey)) {
            game.move(hunter->first, hunter->second);
        }
        pause(30ms);
    }
    return false;
}

}  // namespace

void play_chase(Game& game, Shots& shots) {
    game.move(320, 240);
    if (!play_round(game, shots, "round-1", std::chrono::seconds(10))) return;
    pause(500ms);
    game.click(Button::left);  // play again
    pause(300ms);
    if (!play_round(game, shots, "round-2", std::chrono::seconds(5))) return;
    pause(500ms);
    game.click(Button::right);  // quit
}
