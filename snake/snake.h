// snake: a trail of rings grows from the middle of the window toward the
// mouse pointer, one point every 16 steps; the game is over when a new point
// comes closer than 8 pixels to an older part of the trail.
#pragma once

#include <allegro.h>

#include "recording.h"
#include "sound.h"
#include "stops.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

namespace snake {

constexpr int steps_per_second = 30;
constexpr int step_length = 8;      // pixels from the newest point to the head
constexpr int grow_period = 16;     // steps per appended point
constexpr double too_close = 8.0;   // a new point strictly closer than this collides
constexpr int start_points = 5;
constexpr int ring_radius = 4;
constexpr int bar_height = 24;      // click rows: SCREEN_H - 24 to SCREEN_H - 1
constexpr int quit_right = 99;      // last column of the Quit area
constexpr int restart_right = 199;  // last column of the Restart area

struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
};

// What a frame shows of a game: two states of one run with the same look
// draw the same picture. The trail only grows at its end, and starts again
// from the same five points, so its length stands for it; the head shows
// only while the trail grows.
struct Look {
    std::size_t points;
    bool growing;
    Point head;
    int score;
    bool game_over;
    bool operator==(const Look&) const = default;
};

// The whole state of one game, advanced one step per timer tick.
class Game {
public:
    // Lays out the starting trail from SCREEN_W and SCREEN_H, so it needs
    // the graphics mode (or a stand-in for it) set first.
    Game();

    // Back to waiting: score 0, the five starting points, no press pending.
    void reset();
    // One step: the left button, the click areas, then play. False when the
    // step saw a completed click on Quit.
    bool update();
    // Whether the head lies closer than 8 pixels to a trail point other
    // than the newest two.
    bool collides() const;
    // Paints one complete frame into `target`.
    void draw(BITMAP* target) const;
    // What draw() would show now.
    Look look() const;
    // Whether no step changes anything until the left button goes down:
    // before the first press, and after the crash, with no press pending.
    bool still_until_pressed() const { return grow_countdown == -1 && press.x == -1; }

    Point press{-1, -1};       // where the pending press was seen; x -1: none
    std::vector<Point> trail;  // oldest first
    int grow_countdown = -1;   // -1: not running; 0..15: steps to the next append
    Point head{0, 0};          // the marker one step from the newest point
    int score = 0;
    bool game_over = false;
};

// Draws an outline of radius 4 round every point in `colour`: exactly the
// pixels that circle() draws, written straight into the lines of a 32-bit
// memory bitmap where a ring lies wholly inside the clip rectangle (the
// trail of a long game holds thousands of them), through circle() elsewhere.
void draw_rings(BITMAP* target, const std::vector<Point>& points, int colour);

// The frame: the step counter fed by the timer, and the back buffer.
extern std::atomic<int> ticks;
extern BITMAP* buffer;

// The timer callback: one more step is due.
void timer_tick();

// The update half of a pass of the main loop: one step for every pending
// tick, back to back, none dropped and none capped, even after a step saw
// Quit; the time the program was stopped is not played (`resume`). False
// when a step saw Quit.
bool catch_up(Game& game, stops::Resume& resume);

// One pass of the main loop: the pending steps, then one frame drawn into
// `buffer` and shown on the window, unless the game looks as `shown`, the look of the frame shown before (a
// frame of the same look is the same picture). `shown` becomes the look
// shown now. False when the program ends after this pass (Quit, or the
// close button).
bool pass(Game& game, std::optional<Look>& shown, stops::Resume& resume);

// The game, playing `what` (the player, or a recording played back:
// recording.h), made by the program from its command line (start::main()),
// by the hall of fame or by a fuzzer: start-up, play, teardown. Returns the
// exit status; a failed start-up prints one line on stderr and gives 1.
int run(recording::Play& what);

// The sounds that a player hears, by what makes them, and how each is made
// (sound.h), in that order.
namespace sfx {
enum : int { point, start, crash, count };
}  // namespace sfx
extern const sound::Effect sounds[sfx::count];

}  // namespace snake
