/*
 * Reads what a game's window shows and drives a game to its last screen. Colours are compared with
 * near(), and text is found with shows_text at a computed position. A number shown on screen is
 * read by trying each value of a range in turn until its text matches, so the cost grows with the
 * range. blobs is a flood fill that chase's pellets and rush's targets both use. point moves the
 * pointer for snake::start and chase::to_prompt, and to_last_screen chains these moves for each
 * game by name.
 */
#include "views.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace views {

// Samples rather than averages. With scale 2, left 10 and top 20, small pixel (3, 4) comes from
// big pixel (16, 28).
Image shrink(const Image& big, const Placed& p) {
    Image small;
    small.width = 640;
    small.height = 480;
    small.pixels.resize(640 * 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) small.pixels[y * 640 + x] = big.at(p.left + x * p.scale, p.top + y * p.scale);
    return small;
}

using xdrive::Button;
using xdrive::near;
using xdrive::shows_text;
using xdrive::text_width;
using namespace std::chrono_literals;

void point(Game& game, int x, int y) {
    game.move(x + 1, y);
    game.move(x, y);
}

// Scans in row order and grows each patch from its first unvisited matching pixel, using an
// explicit stack so that a large patch cannot overflow the call stack. Patches come out in the
// order of their top row, then their left column.
std::vector<Blob> blobs(const Image& im, const std::function<bool(const Rgb&)>& is) {
    std::vector<Blob> found;
    std::vector<bool> done(im.pixels.size());
    std::vector<std::pair<int, int>> stack;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) {
            if (done[y * im.width + x] || !is(im.at(x, y))) continue;
            Blob b{x, y, x, y};
            stack.assign(1, {x, y});
            done[y * im.width + x] = true;
            while (!stack.empty()) {
                auto [px, py] = stack.back();
                stack.pop_back();
                // The bounding box widens as each pixel is popped, so it covers every pixel of the
                // patch once the stack is empty.
                b = {std::min(b.left, px), std::min(b.top, py), std::max(b.right, px), std::max(b.bottom, py)};
                const std::pair<int, int> next[] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
                for (auto [nx, ny] : next) {
                    // Pixels outside the picture are skipped, so a patch at the edge ends there.
                    if (nx < 0 || ny < 0 || nx >= im.width || ny >= im.height) continue;
                    if (done[ny * im.width + nx] || !is(im.at(nx, ny))) continue;
                    // A pixel is marked when it is pushed, not when it is popped, so no pixel
                    // enters the stack twice.
                    done[ny * im.width + nx] = true;
                    stack.push_back({nx, ny});
                }
            }
            found.push_back(b);
        }
    return found;
}

namespace gallery {

// A face wholly in view: its centre column and its top row. The top row of
// a face is 30 pixels of its blue, one column in from each side; the row
// below it is 32 wide.
std::vector<Face> faces(const Image& im) {
    std::vector<Face> found;
    auto blue = [&](int x, int y) { return x >= 0 && x < im.width && near(im.at(x, y), face_blue); };
    // The bounds leave room for a face's 32 rows below y and for column x - 1. The lambda checks x
    // itself because it also looks at x - 1 and x + 30.
    for (int y = 0; y + 31 < im.height; ++y)
        for (int x = 1; x + 30 < im.width; ++x) {
            // Only a top-left corner passes: blue, with no blue to its left or above it.
            if (!blue(x, y) || blue(x - 1, y) || (y > 0 && blue(x, y - 1))) continue;
            bool row = true;
            // Columns x + 1 to x + 29 must be blue, which together with x makes the 30-pixel top
            // row.
            for (int i = 1; i < 30 && row; ++i) row = blue(x + i, y);
            // The row must stop at x + 29, and the row below must reach one column further on each
            // side. Only those two end pixels are checked. For a top row at columns 100 to 129,
            // the centre is 115.
            if (row && !blue(x + 30, y) && blue(x - 1, y + 1) && blue(x + 30, y + 1)) found.push_back({x + 15, y});
        }
    return found;
}

namespace {
const Rgb hud_red{255, 0, 0}, white{255, 255, 255}, yellow{255, 255, 0};
}  // namespace

bool shows_score(const Image& im, int score) {
    const std::string text = "Score: " + std::to_string(score);
    // The text is placed so that it ends at column 636.
    return shows_text(im, 636 - text_width(text), 4, text, yellow);
}

std::optional<int> score_shown(const Image& im, int lo, int hi) {
    // The first score of lo..hi whose text matches is the one returned.
    for (int s = lo; s <= hi; ++s)
        if (shows_score(im, s)) return s;
    return std::nullopt;
}

int health_blocks(const Image& im) {
    int n = 0;
    // There are ten 9x6 blocks at columns 30, 40, up to 120, on row 4. A block counts only when
    // all 54 of its pixels are the heads-up red.
    for (int i = 0; i < 10; ++i) n += im.count(30 + 10 * i, 4, 9, 6, hud_red) == 9 * 6;
    return n;
}

int ammo_blocks(const Image& im) {
    int n = 0;
    // There are six 4x6 blocks, 5 columns apart from column 204. A block counts only when all 24
    // of its pixels are white.
    for (int i = 0; i < 6; ++i) n += im.count(204 + 5 * i, 4, 4, 6, white) == 4 * 6;
    return n;
}

bool game_over_shown(const Image& im, std::optional<int> final_score) {
    auto centred = [&](const std::string& text, int y, const Rgb& colour) {
        return shows_text(im, 320 - text_width(text) / 2, y, text, colour);
    };
    // The title is checked on row 220, the final score on row 240 and the instruction on row 260,
    // each centred on column 320. Without final_score, the score line is not checked.
    if (!centred("G A M E    O V E R", 220, hud_red)) return false;
    if (!centred("Press both mouse buttons to exit", 260, yellow)) return false;
    return !final_score || centred("Final score: " + std::to_string(*final_score), 240, white);
}

}  // namespace gallery

namespace snake {

// The score shown in a picture of the window, or of the part of it whose
// top left corner is the window's (left, top).
std::optional<int> score(const Image& im, int left, int top) {
    for (int s = 0; s < 100; ++s) {
        // Scores are padded to two digits, so 7 reads "Score: 07". The position is shifted by
        // (left, top) so that a cut-out picture is read in its own coordinates.
        const std::string text = "Score: " + std::string(s < 10 ? "0" : "") + std::to_string(s);
        if (shows_text(im, 634 - text_width(text) - left, 466 - top, text, black)) return s;
    }
    return std::nullopt;
}

bool waiting(const Image& im) { return near(im.at(320, 100), yellow) && score(im) == 0; }
// Only rows 0 to 449 are searched, and any dark blue pixel there counts.
bool marker_shown(const Image& im) { return im.count(0, 0, 640, 450, dark_blue) > 0; }

// Starts play with a press at (x, y): the head marker shows.
bool start(Game& game, int x, int y) {
    if (!game.wait_until(waiting, 10s)) return false;
    point(game, x, y);
    // The left button stays down until the marker shows.
    return game.hold_until(Button::left, marker_shown);
}

// The library's pointer as snake shows it: its arrow, white inside a black
// outline ('o' and '#'), its hot spot one pixel in from the top left corner.
const char* const arrow[] = {
    "##........",  //
    "#o#.......",  //
    "#oo#......",  //
    "#ooo#.....",  //
    "#oooo#....",  //
    "#ooooo#...",  //
    "#oooooo#..",  //
    "#ooooooo#.",  //
    "#oooooooo#",  //
    "#ooooo###.",  //
    "#oo#oo#...",  //
    "#o#.#oo#..",  //
    ".#..#oo#..",  //
    ".....#oo#.",  //
    ".....#oo#.",  //
    "......##..",  //
};
constexpr int arrow_rows = std::size(arrow), arrow_columns = 10;

bool pointer_at(Game& game, const Image& im, int x, int y, std::string* why) {
    const auto say = [&](const std::string& what) {
        if (why) *why = what;
        return false;
    };
    // Any white pixel in the picture fails the check, because the program must not draw an arrow
    // of its own.
    if (const int white_pixels = im.count(0, 0, im.width, im.height, white, 0); white_pixels > 0)
        return say(std::to_string(white_pixels) + " white pixels in the picture: an arrow drawn into it");
    const std::optional<Game::Pointer> p = game.pointer();
    if (!p) return say("the X server tells no pointer");
    std::ostringstream s;
    // The image must be at least 10x16 with its hot spot at (1, 1) before it is compared pixel by
    // pixel.
    if (p->width < arrow_columns || p->height < arrow_rows || p->hot_x != 1 || p->hot_y != 1) {
        s << "the pointer is " << p->width << "x" << p->height << " with its hot spot at (" << p->hot_x << ", "
          << p->hot_y << "), not the arrow, at (" << p->x << ", " << p->y << ") of the window";
        return say(s.str());
    }
    // The arrow, and nothing shown around it.
    for (int j = 0; j < p->height; ++j)
        for (int i = 0; i < p->width; ++i) {
            // Every pixel outside the 10x16 pattern must show nothing.
            const char c = i < arrow_columns && j < arrow_rows ? arrow[j][i] : '.';
            // In ARGB, 'o' is opaque white, '#' is opaque black and '.' is fully transparent.
            const std::uint32_t want = c == 'o' ? 0xffffffffu : c == '#' ? 0xff000000u : 0u;
            const std::uint32_t got = p->argb[static_cast<std::size_t>(j) * p->width + i];
            // Where it shows nothing, the colour does not count.
            if (got != want && !(want == 0 && got >> 24 == 0)) {
                s << "pixel (" << i << ", " << j << ") of the pointer is " << std::hex << got << ", not " << want;
                return say(s.str());
            }
        }
    // The position is checked last, so a wrong image is reported before a wrong place.
    if (p->x != x || p->y != y) {
        s << "the pointer is at (" << p->x << ", " << p->y << ")";
        return say(s.str());
    }
    return true;
}

}  // namespace snake

namespace chase {

bool prompt(const Image& im) { return shows_text(im, 1, 1, "Game over. Score: ", white); }

// Ends the opening round: the pointer on the hunter's starting point.
bool to_prompt(Game& game) {
    return game.wait_until(
        [&](const Image& im) {
            // The pointer is set again on every picture taken, for up to 60 s, until the prompt
            // shows.
            point(game, 590, 440);
            return prompt(im);
        },
        60s);
}

// The centres of the pellets in view.
std::set<std::pair<int, int>> pellets(const Image& im) {
    std::set<std::pair<int, int>> found;
    // Pixels of both shades join into one blob. Two blobs whose bounding boxes share a centre
    // count once in the set.
    for (const Blob& b : blobs(im, [&](const Rgb& c) { return near(c, pellet) || near(c, pellet_light); }))
        found.insert(b.centre());
    return found;
}

bool cross_at(const Image& im, int x, int y) {
    return im.count(x - 10, y, 20, 1, cross) >= 9 && im.count(x, y - 10, 1, 20, cross) >= 9;
}

}  // namespace chase

namespace rush {

std::set<std::pair<int, int>> targets(const Image& im) {
    std::set<std::pair<int, int>> found;
    for (const Blob& b : blobs(im, [](const Rgb& c) { return near(c, target); })) found.insert(b.centre());
    return found;
}

std::optional<int> score(const Image& im, int most) {
    for (int s = 0; s <= most; ++s)
        if (shows_text(im, 560, 0, std::to_string(s) + " points", white)) return s;
    return std::nullopt;
}

std::optional<int> countdown(const Image& im, int most) {
    for (int left = 0; left <= most; ++left) {
        // The part after the point is frames modulo 40, not tenths of a second. For example, 1599
        // frames reads "39.39 sec left".
        const std::string text = std::to_string(left / 40) + "." + std::to_string(left % 40) + " sec left";
        if (shows_text(im, 0, 0, text, white)) return left;
    }
    return std::nullopt;
}

}  // namespace rush

// Each routine returns false when its screen does not come. Gallery holds Escape until the red
// title shows at row 220. Snake starts at (100, 240) and waits for red at (320, 100).
const std::map<std::string, std::function<bool(Game&)>> to_last_screen = {
    {"gallery",
     [](Game& game) {
         const std::string text = "G A M E    O V E R";
         return game.hold_key_until("Escape", [&](const Image& im) {
             return shows_text(im, 320 - text_width(text) / 2, 220, text, {255, 0, 0});
         });
     }},
    {"snake",
     [](Game& game) {
         // Straight left from the start, the first new point lies on the
         // trail. Not at the window's edge, which a decoration borders.
         return snake::start(game, 100, 240) &&
                game.wait_until([](const Image& im) { return near(im.at(320, 100), snake::red); });
     }},
    {"chase", chase::to_prompt},
};

}  // namespace views
