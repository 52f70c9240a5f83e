// A scripted game of chase: the player's ball goes after the pellet nearest
// to it for a while, then into the hunter until it is caught; the left
// button plays a second round, which ends the same way, and the right
// button quits.
#include "headless.h"
#include "scripts.h"
#include "xdrive.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

using namespace xdrive;

namespace {

const Rgb player_yellow{200, 200, 0}, hunter_grey{180, 180, 180}, pellet_green{0, 210, 0}, white{255, 255, 255};
constexpr int tolerance = 12;

using Point = std::pair<int, int>;

// The middle of every pixel of one colour in the field, below the score.
std::optional<std::pair<int, int>> middle_of(const Image& im, const Rgb& colour) {
    return im.middle_of(colour, tolerance, 10);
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

using Clock = std::chrono::steady_clock;

// Steers the player's ball onto a target as a player would. Nothing slows
// the ball but its pull, so the pointer leads: it goes the way of where the
// target will be, seen from where the ball will be, a second ahead.
class Steering {
public:
    void toward(Game& game, Point ball, Point target, bool target_moves) {
        const auto now = Clock::now();
        double dt = last_ ? std::chrono::duration<double>(now - last_time_).count() : 0;
        double vx = 0, vy = 0, tvx = 0, tvy = 0;  // pixels a second
        if (dt > 0) {
            vx = (ball.first - last_->first) / dt;
            vy = (ball.second - last_->second) / dt;
            if (target_moves && last_target_) {
                tvx = (target.first - last_target_->first) / dt;
                tvy = (target.second - last_target_->second) / dt;
            }
        }
        last_ = ball;
        last_target_ = target;
        last_time_ = now;
        constexpr double lead = 1.0;  // seconds
        const double rx = target.first - ball.first + lead * (tvx - vx);
        const double ry = target.second - ball.second + lead * (tvy - vy);
        const double r = std::hypot(rx, ry);
        if (r < 1) return;
        game.move(std::clamp(static_cast<int>(ball.first + rx / r * 300), 12, 627),
                  std::clamp(static_cast<int>(ball.second + ry / r * 300), 12, 467));
    }

private:
    std::optional<Point> last_, last_target_;
    Clock::time_point last_time_;
};

// Plays one round: `hunt_for` of going after pellets, then into the hunter.
// Returns once the prompt shows (or the game has gone).
bool play_round(Game& game, Shots& shots, const std::string& name, std::chrono::seconds hunt_for) {
    const auto start = Clock::now();
    bool shot_taken = false;
    Steering steering;
    while (game.running()) {
        Image im = game.capture();
        if (im.width == 0) return false;
        if (prompt_shows(im)) {
            pause(200ms);
            shots.take(game, name + "-game-over");
            return true;
        }
        const auto elapsed = Clock::now() - start;
        if (!shot_taken && elapsed >= 1500ms) {
            shots.take(game, name);
            shot_taken = true;
        }
        if (elapsed > 240s) return false;  // not caught: something is wrong
        auto player = middle_of(im, player_yellow);
        if (!player) continue;
        const bool hunting = elapsed < hunt_for;
        std::optional<Point> target = hunting ? nearest_pellet(im, *player) : middle_of(im, hunter_grey);
        if (target) steering.toward(game, *player, *target, !hunting);
        pause(20ms);
    }
    return false;
}

}  // namespace

void play_chase(Game& game, Shots& shots) {
    game.move(320, 240);
    if (!play_round(game, shots, "round-1", std::chrono::seconds(10))) return;
    pause(500ms);
    game.hold_until(Button::left, [](const Image& im) { return !prompt_shows(im); });  // play again
    if (!play_round(game, shots, "round-2", std::chrono::seconds(5))) return;
    pause(500ms);
    game.press(Button::right);  // quit
    game.wait_exit(10s);
    game.release(Button::right);
}
