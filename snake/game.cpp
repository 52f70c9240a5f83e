// The rules of a game of snake and the drawing of its frame.
#include "snake.h"

#include <cmath>

namespace snake {

namespace {

// The click rows: below the bar's top line, to the bottom of the window.
bool in_bar(int y) { return y > SCREEN_H - (bar_height + 1); }

}  // namespace

Game::Game() { reset(); }

void Game::reset() {
    press = {-1, -1};
    grow_countdown = -1;
    score = 0;
    game_over = false;
    trail.clear();
    const int x = SCREEN_W / 2, y = SCREEN_H / 2;
    for (int i = start_points; i >= 1; --i) trail.push_back({x - i * step_length, y});
}

bool Game::update() {
    const bool pending = press.x != -1;

    if (!pending && (mouse_b & 1)) {
        press = {mouse_x, mouse_y};
        // Any press starts play, on the buttons too; not once the game is over.
        if (grow_countdown == -1 && !game_over) grow_countdown = grow_period - 1;
    }

    if (pending && !(mouse_b & 1)) {
        const int x = mouse_x, y = mouse_y;
        const bool both_in_bar = in_bar(y) && in_bar(press.y);
        if (both_in_bar && x <= quit_right && press.x <= quit_right) return false;
        if (both_in_bar && x <= restart_right && press.x <= restart_right) reset();
        press = {-1, -1};
    }

    if (grow_countdown >= 0) {
        --grow_countdown;
        if (grow_countdown == -1) {
            trail.push_back(head);
            if (collides()) {
                game_over = true;  // the colliding point stays, and play stops
            } else {
                grow_countdown = grow_period - 1;
                ++score;
            }
        }
        head = trail.back();
        const double theta = std::atan2(static_cast<double>(mouse_y - head.y),
                                        static_cast<double>(mouse_x - head.x));
        // Truncated toward zero, as every conversion to pixels here.
        head.x = static_cast<int>(head.x + step_length * std::cos(theta));
        head.y = static_cast<int>(head.y + step_length * std::sin(theta));
    }
    return true;
}

bool Game::collides() const {
    // The newest point is the head itself, and its predecessor may lie
    // closer than 8 pixels after truncation: both are skipped.
    for (size_t i = 0; i + 2 < trail.size(); ++i) {
        const double dx = trail[i].x - head.x, dy = trail[i].y - head.y;
        if (std::sqrt(dx * dx + dy * dy) < too_close) return true;
    }
    return false;
}

void Game::draw(BITMAP* target) const {
    const int w = SCREEN_W, h = SCREEN_H;
    const int black = makecol(0, 0, 0);
    clear_to_color(target, game_over ? makecol(255, 0, 0) : makecol(255, 255, 0));

    // The bar: a top line over the two buttons, a divider and a right edge.
    hline(target, 0, h - 25, 200, black);
    vline(target, 100, h - 25, h, black);
    textprintf_centre_ex(target, font, 50, h - 14, black, -1, "Quit");
    vline(target, 200, h - 25, h, black);
    textprintf_centre_ex(target, font, 150, h - 14, black, -1, "Restart");
    textprintf_right_ex(target, font, w - 6, h - 14, black, -1, "Score: %02d", score);

    for (const Point& p : trail) circle(target, p.x, p.y, ring_radius, black);
    if (grow_countdown != -1) circle(target, head.x, head.y, ring_radius, makecol(0, 0, 128));
    if (game_over) textprintf_centre_ex(target, font, w / 2, h / 2, makecol(255, 255, 255), -1, "Game over");
}

}  // namespace snake
