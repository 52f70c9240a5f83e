// Playing gallery through the scripted player: reading the window and
// shooting the faces. Used by the scripted session and the end-to-end tests.
#pragma once

#include "xdrive.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gallery_driving {

const xdrive::Rgb face_blue{50, 80, 255}, cross_red{200, 0, 0}, hud_red{255, 0, 0}, white{255, 255, 255},
    yellow{255, 255, 0}, baddie_bits{0, 50, 255};

// Whether the heads-up line shows this score, right-aligned at column 636.
bool shows_score(const xdrive::Image& im, int score);
// The score that the heads-up line shows, if it is one of lo..hi.
std::optional<int> score_shown(const xdrive::Image& im, int lo, int hi);
// How many health and ammunition blocks the heads-up line shows.
int health_blocks(const xdrive::Image& im);
int ammo_blocks(const xdrive::Image& im);
// Whether the crosshair is drawn centred on (x, y).
bool crosshair_at(const xdrive::Image& im, int x, int y);
// Moves the pointer to (x, y) until the crosshair shows there; motion that
// reaches the window before the game reads the mouse is lost, so the move is
// repeated, by way of a neighbouring pixel.
bool point_at(xdrive::Game& game, int x, int y, xdrive::Millis timeout = std::chrono::seconds(10),
              xdrive::Image* last = nullptr);
// The centre of the highest face wholly in view, if any.
std::optional<std::pair<int, int>> find_face(const xdrive::Image& im);
// Whether the game-over screen shows, with this final score when one is given.
bool game_over_shown(const xdrive::Image& im, std::optional<int> final_score = std::nullopt);

// Watches the face centred at (x, y) fall a little, then points just below
// it and shoots. Returns the rows at which the face was seen (empty when it
// was lost before the shot).
std::vector<int> shoot_face(xdrive::Game& game, int x, int y);

}  // namespace gallery_driving
