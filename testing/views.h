// The games as the end-to-end tests see them: what shows in a picture of a
// game's window, and a few moves that bring a game somewhere. Things are
// found by colours near enough, whatever depth a program draws in: the exact
// colours are the business of a test of their own.
#pragma once

#include "headless.h"
#include "xdrive.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace views {

using xdrive::Game;
using xdrive::Image;
using xdrive::Rgb;

// Where a game's picture stands in its window, and at what scale.
struct Placed {
    int scale = 1, left = 0, top = 0;
};
// The game's picture back at 640x480 from a window that shows it as `p`
// says: the top left pixel of each square.
Image shrink(const Image& big, const Placed& p);

// Puts the pointer on (x, y) by way of a neighbouring pixel, so that it
// moves even where it stood there already.
void point(Game& game, int x, int y);

// A patch of one colour, with its bounding box.
struct Blob {
    int left, top, right, bottom;
    std::pair<int, int> centre() const { return {(left + right) / 2, (top + bottom) / 2}; }
};
// The 4-connected patches of pixels that `is` picks out.
std::vector<Blob> blobs(const Image& im, const std::function<bool(const Rgb&)>& is);

// Brings a game from play to its last screen or state, where it waits for
// the player: gallery's game-over screen, chase's prompt, snake's crashed
// trail. rush has none: it ends by itself.
extern const std::map<std::string, std::function<bool(Game&)>> to_last_screen;

namespace gallery {

const Rgb face_blue{50, 80, 255};
// A bonus, the score and the game-over screen's last line.
const Rgb bonus_yellow{255, 255, 0};

// A face wholly in view: its centre column and its top row.
struct Face {
    int x, top;
};
std::vector<Face> faces(const Image& im);

// The heads-up line: whether it shows this score, right-aligned at column
// 636; the score it shows, if it is one of lo..hi; how many health and
// ammunition blocks it shows.
bool shows_score(const Image& im, int score);
std::optional<int> score_shown(const Image& im, int lo, int hi);
int health_blocks(const Image& im);
int ammo_blocks(const Image& im);
// Whether the game-over screen shows, with this final score when one is given.
bool game_over_shown(const Image& im, std::optional<int> final_score = std::nullopt);

}  // namespace gallery

namespace snake {

const Rgb yellow{255, 255, 0}, red{255, 0, 0}, black{0, 0, 0}, dark_blue{0, 0, 128}, white{255, 255, 255};

// The score shown in a picture of the window, or of the part of it whose
// top left corner is the window's (left, top).
std::optional<int> score(const Image& im, int left = 0, int top = 0);
bool waiting(const Image& im);
bool marker_shown(const Image& im);
// Starts play with a press at (x, y): the head marker shows.
bool start(Game& game, int x, int y);
// Whether the pointer shows as the library's arrow, its hot spot on (x, y)
// of the window, as the X server's own pointer, and the picture `im` of the
// window shows no arrow of its own; `why` tells what is off.
bool pointer_at(Game& game, const Image& im, int x, int y, std::string* why = nullptr);

}  // namespace snake

namespace chase {

constexpr int depth = 16;
const Rgb ball{200, 200, 0}, ball_light{255, 255, 0}, hunter{180, 180, 180}, hunter_light{220, 220, 220},
    pellet{0, 210, 0}, pellet_light{0, 255, 0}, cross{255, 0, 0}, white{255, 255, 255}, black{0, 0, 0};

bool prompt(const Image& im);
// Ends the round: the pointer on the hunter's starting point until the
// prompt shows.
bool to_prompt(Game& game);
// The centres of the pellets in view.
std::set<std::pair<int, int>> pellets(const Image& im);
// Whether the cross shows with its arms crossing at (x, y). Pellets are
// drawn over it, and one of them can lie on it for a whole round: it may
// hide up to 11 pixels of each 20-pixel arm, so 9 of each do.
bool cross_at(const Image& im, int x, int y);

}  // namespace chase

namespace rush {

constexpr int countdown_frames = 1600;  // of a whole game

const Rgb ball{0, 128, 255}, target{255, 200, 0}, white{255, 255, 255}, black{0, 0, 0};

// The centres of the targets in view.
std::set<std::pair<int, int>> targets(const Image& im);
// The frames left that the countdown at the top left shows ("39.5 sec left"
// is 39 * 40 + 5), if it shows one of 0 to `most`.
std::optional<int> countdown(const Image& im, int most = countdown_frames);
// The score that shows at the top right ("12 points"), if one of 0 to `most`.
std::optional<int> score(const Image& im, int most = 400);

}  // namespace rush

}  // namespace views
