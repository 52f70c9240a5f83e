// The rules of a game of snake and the drawing of its frame.
#include "snake.h"

#include "best.h"
#include "recording.h"
#include "window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace snake {

namespace {

// The click rows: below the bar's top line, to the bottom of the window.
bool in_bar(int y) { return y > window::height() - (bar_height + 1); }

// The pixels of a ring of radius 4, row by row, as offsets from its centre,
// read once from what circle() draws.
constexpr int pattern_side = 2 * ring_radius + 5;  // a margin of 2 all round
struct RingRow {
    int dy = 0;
    int count = 0;
    int dx[pattern_side] = {};
};
struct RingPattern {
    int rows = 0;
    int reach = 0;  // the largest offset, across or down
    RingRow row[pattern_side];
};
const RingPattern& ring_pattern() {
    static const RingPattern pattern = [] {
        RingPattern found;
        const int c = pattern_side / 2;
        BITMAP* scratch = create_bitmap_ex(32, pattern_side, pattern_side);
        if (!scratch) return found;
        clear_to_color(scratch, 0);
        circle(scratch, c, c, ring_radius, 1);
        for (int y = 0; y < pattern_side; ++y) {
            RingRow row;
            row.dy = y - c;
            for (int x = 0; x < pattern_side; ++x)
                if (getpixel(scratch, x, y) != 0) {
                    row.dx[row.count++] = x - c;
                    found.reach = std::max({found.reach, std::abs(x - c), std::abs(y - c)});
                }
            if (row.count > 0) found.row[found.rows++] = row;
        }
        destroy_bitmap(scratch);
        return found;
    }();
    return pattern;
}

}  // namespace

void draw_rings(BITMAP* target, const std::vector<Point>& points, int colour) {
    const int r = ring_radius;
    // A local copy, which the stores below cannot alias.
    const RingPattern pattern = ring_pattern();
    // Straight into the lines of a 32-bit memory bitmap; the program never
    // leaves the library's solid drawing mode, in which circle() writes the
    // colour as it is.
    const bool direct = pattern.rows > 0 && is_memory_bitmap(target) && bitmap_color_depth(target) == 32 &&
                        target->clip;
    // The centres of the rings that lie wholly inside the clip rectangle.
    const int m = pattern.reach;
    const int left = target->cl + m, right = target->cr - m, top = target->ct + m, bottom = target->cb - m;
    unsigned char* const* lines = target->line;
    const auto c = static_cast<std::uint32_t>(colour);
    for (const Point& p : points) {
        const int x = p.x, y = p.y;
        if (direct && x >= left && x < right && y >= top && y < bottom) {
            for (int i = 0; i < pattern.rows; ++i) {
                const RingRow& row = pattern.row[i];
                std::uint32_t* line = reinterpret_cast<std::uint32_t*>(lines[y + row.dy]) + x;
                for (int k = 0; k < row.count; ++k) line[row.dx[k]] = c;
            }
        } else {
            circle(target, x, y, r, colour);
        }
    }
}

Game::Game() { reset(); }

void Game::reset() {
    press = {-1, -1};
    grow_countdown = -1;
    score = 0;
    game_over = false;
    trail.clear();
    const int x = window::width() / 2, y = window::height() / 2;
    for (int i = start_points; i >= 1; --i) trail.push_back({x - i * step_length, y});
}

bool Game::update() {
    const bool pending = press.x != -1;
    const recording::Input player = recording::player();

    if (!pending && (player.buttons & 1)) {
        press = {player.x, player.y};
        // Any press starts play, on the buttons too; not once the game is over.
        if (grow_countdown == -1 && !game_over) {
            grow_countdown = grow_period - 1;
            best::game_begins();
            sound::play(sfx::start);
        }
    }

    if (pending && !(player.buttons & 1)) {
        const int x = player.x, y = player.y;
        const bool both_in_bar = in_bar(y) && in_bar(press.y);
        if (both_in_bar && x <= quit_right && press.x <= quit_right) return false;
        if (both_in_bar && x <= restart_right && press.x <= restart_right) {
            reset();
            sound::play(sfx::start);
        }
        press = {-1, -1};
    }

    if (grow_countdown >= 0) {
        --grow_countdown;
        if (grow_countdown == -1) {
            trail.push_back(head);
            if (collides()) {
                game_over = true;  // the colliding point stays, and play stops
                best::game_ends(score);
                sound::play(sfx::crash);
            } else {
                grow_countdown = grow_period - 1;
                ++score;
                sound::play(sfx::point);
            }
        }
        head = trail.back();
        const double theta = std::atan2(static_cast<double>(player.y - head.y),
                                        static_cast<double>(player.x - head.x));
        // Truncated toward zero, as every conversion to pixels here.
        head.x = static_cast<int>(head.x + step_length * std::cos(theta));
        head.y = static_cast<int>(head.y + step_length * std::sin(theta));
    }
    return true;
}

bool Game::collides() const {
    // The newest point is the head itself, and its predecessor may lie
    // closer than 8 pixels after truncation: both are skipped. The distance
    // is below 8 exactly when its square is below 64 (near 64 the sums of
    // squares of whole numbers are exact), so no square root is taken: the
    // test runs over the whole trail once per append.
    for (size_t i = 0; i + 2 < trail.size(); ++i) {
        const double dx = trail[i].x - head.x, dy = trail[i].y - head.y;
        if (dx * dx + dy * dy < too_close * too_close) return true;
    }
    return false;
}

Look Game::look() const {
    const bool growing = grow_countdown != -1;
    return {trail.size(), growing, growing ? head : Point{0, 0}, score, game_over};
}

void Game::draw(BITMAP* target) const {
    const int w = window::width(), h = window::height();
    const int black = makecol(0, 0, 0);
    clear_to_color(target, game_over ? makecol(255, 0, 0) : makecol(255, 255, 0));

    // The bar: a top line over the two buttons, a divider and a right edge.
    hline(target, 0, h - 25, 200, black);
    vline(target, 100, h - 25, h, black);
    textprintf_centre_ex(target, font, 50, h - 14, black, -1, "Quit");
    vline(target, 200, h - 25, h, black);
    textprintf_centre_ex(target, font, 150, h - 14, black, -1, "Restart");
    textprintf_right_ex(target, font, w - 6, h - 14, black, -1, "Score: %02d", score);

    draw_rings(target, trail, black);
    if (grow_countdown != -1) circle(target, head.x, head.y, ring_radius, makecol(0, 0, 128));
    if (game_over) textprintf_centre_ex(target, font, w / 2, h / 2, makecol(255, 255, 255), -1, "Game over");
}

}  // namespace snake

namespace snake {

// A point is a soft blip, for it comes twice a second; a start rings two
// notes up; the crash is a burst of noise falling away.
const sound::Effect sounds[sfx::count] = {
    {"point", sound::Wave::sine, 1150, 1250, 0.002f, 0.012f, 0.05f, 0.12f},
    {"start", sound::Wave::triangle, 523, 523, 0.004f, 0.09f, 0.12f, 0.32f, 1.5f, 0.08f},
    {"crash", sound::Wave::noise, 900, 90, 0.002f, 0.1f, 0.45f, 0.34f},
};

}  // namespace snake
