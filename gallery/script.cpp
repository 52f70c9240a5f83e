// A scripted game of gallery: shoots the faces as they come for a while,
// reloading when the ammunition is out, then lets them through until the
// health is gone, and leaves the game-over screen with both buttons.
#include "driving.h"
#include "headless.h"
#include "scripts.h"
#include "xdrive.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace xdrive;

namespace gallery_driving {

bool shows_score(const Image& im, int score) {
    const std::string text = "Score: " + std::to_string(score);
    return shows_text(im, 636 - text_width(text), 4, text, yellow);
}

std::optional<int> score_shown(const Image& im, int lo, int hi) {
    for (int s = lo; s <= hi; ++s)
        if (shows_score(im, s)) return s;
    return std::nullopt;
}

int health_blocks(const Image& im) {
    int n = 0;
    for (int i = 0; i < 10; ++i) n += im.count(30 + 10 * i, 4, 9, 6, hud_red) == 9 * 6;
    return n;
}

int ammo_blocks(const Image& im) {
    int n = 0;
    for (int i = 0; i < 6; ++i) n += im.count(204 + 5 * i, 4, 4, 6, white) == 4 * 6;
    return n;
}

bool crosshair_at(const Image& im, int x, int y) {
    // The ring's four extremes and the ticks' inner ends; the centre is clear.
    const std::pair<int, int> red[] = {{0, -16}, {0, 16}, {-16, 0}, {16, 0}, {0, -8}, {0, 8}, {-8, 0}, {8, 0}};
    for (auto [dx, dy] : red) {
        const int px = x + dx, py = y + dy;
        if (px < 0 || py < 0 || px >= im.width || py >= im.height) continue;
        if (!near(im.at(px, py), cross_red)) return false;
    }
    return !near(im.at(x, y), cross_red);
}

bool point_at(Game& game, int x, int y, Millis timeout, Image* last) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (int turn = 0;; ++turn) {
        game.move(turn % 2 ? x + 1 : x, y);
        game.move(x, y);
        if (game.wait_until([&](const Image& im) { return crosshair_at(im, x, y); }, 300ms, last)) return true;
        if (std::chrono::steady_clock::now() >= deadline || !game.running()) return false;
    }
}

std::optional<std::pair<int, int>> find_face(const Image& im) {
    // A face's top row is 30 pixels of blue, from one column right of its
    // left edge; its centre is 15 columns right and 16 rows below that.
    for (int y = 1; y + 31 < im.height; ++y)
        for (int x = 0; x + 30 < im.width; ++x)
            if (near(im.at(x, y), face_blue) && !near(im.at(x, y - 1), face_blue) &&
                near(im.at(x + 29, y), face_blue) && near(im.at(x + 14, y + 1), face_blue))
                return std::pair{x + 15, y + 16};
    return std::nullopt;
}

bool game_over_shown(const Image& im, std::optional<int> final_score) {
    auto centred = [&](const std::string& text, int y, const Rgb& colour) {
        return shows_text(im, 320 - text_width(text) / 2, y, text, colour);
    };
    if (!centred("G A M E    O V E R", 220, hud_red)) return false;
    if (!centred("Press both mouse buttons to exit", 260, yellow)) return false;
    return !final_score || centred("Final score: " + std::to_string(*final_score), 240, white);
}

namespace {

// The centre row of the face centred in column x whose top row is the first
// found at or below row `from`.
std::optional<int> face_row(const Image& im, int x, int from) {
    const int column = x + 5;  // clear of the crosshair's vertical tick
    for (int y = std::max(from, 1); y < im.height; ++y)
        if (near(im.at(column, y), face_blue) && !near(im.at(column, y - 1), face_blue)) return y + 16;
    return std::nullopt;
}

}  // namespace

std::vector<int> shoot_face(Game& game, int x, int y) {
    // The shot is tested against the face a step or two after this sees it:
    // aim a little below, well within the 15 rows that still hit.
    constexpr int lead = 10;
    std::vector<int> rows{y};
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < deadline && game.running()) {
        Image im = game.capture();
        if (im.width == 0) break;
        auto row = face_row(im, x, rows.back() - 20);
        if (!row || *row > rows.back() + 40) return {};  // shot by chance, or gone
        if (*row > rows.back()) rows.push_back(*row);
        if (rows.size() >= 3) {
            // The shot is taken when a step sees the button: it shows as one
            // ammunition block less.
            const int ammo = ammo_blocks(im);
            game.move(x, std::min(*row + lead, 479));
            game.hold_until(Button::left, [&](const Image& now) { return ammo_blocks(now) < ammo; }, 2s);
            return rows;
        }
        pause(10ms);
    }
    return {};
}

}  // namespace gallery_driving

using namespace gallery_driving;

void play_gallery(Game& game, Shots& shots) {
    point_at(game, 320, 400);
    shots.take(game, "start");

    // Shoot faces for a while; reload when the ammunition is out.
    const auto until = std::chrono::steady_clock::now() + 20s;
    bool hit_taken = false, falling_taken = false, reloaded = false;
    while (std::chrono::steady_clock::now() < until && game.running()) {
        Image im = game.capture();
        if (im.width == 0 || game_over_shown(im)) break;
        if (ammo_blocks(im) == 0) {
            game.move(320, 460);
            game.hold_until(Button::right, [](const Image& now) { return ammo_blocks(now) == 6; }, 5s);
            reloaded = true;
            continue;
        }
        auto face = find_face(im);
        if (!face || face->second > 420) {
            pause(30ms);
            continue;
        }
        if (!falling_taken) {
            shots.take(game, "falling");
            falling_taken = true;
        }
        if (!shoot_face(game, face->first, face->second).empty() && !hit_taken && !reloaded) {
            pause(150ms);
            // Until the first reload the score moves only with hits.
            if (!shows_score(game.capture(), 0)) {
                shots.take(game, "hit");
                hit_taken = true;
            }
        }
    }

    // Then let them through until the health is gone.
    game.move(320, 460);
    game.wait_until([](const Image& im) { return game_over_shown(im); }, 90s);
    shots.take(game, "game-over");
    game.press(Button::left);
    game.press(Button::right);
    game.wait_exit(10s);
    game.release(Button::right);
    game.release(Button::left);
}
