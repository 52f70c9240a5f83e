// rush: a ball runs toward the pointer and picks up targets for 100 points
// each while a countdown of 1600 frames runs out.
#pragma once

#include "drawn.h"
#include "recording.h"
#include "sound.h"

#include <allegro.h>

namespace rush {

constexpr int game_frames = 1600;
constexpr int frames_per_second = 40;  // of the countdown text
constexpr int frame_sleep_ms = 25;
constexpr int ball_radius = 15;
constexpr int target_radius = 15;
constexpr int steps_per_move = 100;  // line points a move takes, the ball's own first
constexpr int spawn_period = 40;     // a spawn tick when the timer passes this
constexpr int target_slots = 10;
constexpr int reach = 30;  // collection box: strictly closer on both axes
constexpr int points_per_target = 100;
constexpr int score_text_x = 560;

struct Target {
    int x;
    int y;
    bool active;
};

// The frame loop's state.
extern int frames_left;
extern BITMAP* buffer;
extern Drawn drawn;  // the discs of the frames since `buffer` was last black all over

// The ball and the targets.
extern int ball_x;
extern int ball_y;
extern int steps_taken;
extern int spawn_timer;
extern int score;
extern Target targets[target_slots];

// Puts every piece of state back to its value before the first frame
// (the random generator aside).
void reset_state();

void draw_ball();
void move_ball();
void step_ball(BITMAP* bmp, int x, int y, int d);
void spawn_tick();
void spawn_target();
void collect_targets();
void draw_targets();

// One frame, all but its closing sleep: draw and move into `buffer`, count
// down, show the buffer and the two texts on `screen`.
void run_frame();

// The game: frames while any are left, each followed by `sleep(25)` (the
// library's rest() in the program).
void play(void (*sleep)(unsigned int ms));

// The game, playing `what` (the player, or a recording played back:
// recording.h), made by the program from its command line (start::main()),
// by the hall of fame or by a fuzzer: start-up, play, teardown. Returns the
// exit status; a failed start-up prints one line on stderr and gives 1.
int run(recording::Play& what);

// The last seconds of the countdown, which tick.
constexpr int last_seconds = 5;

// The sounds that a player hears, by what makes them, and how each is made
// (sound.h), in that order.
namespace sfx {
enum : int { target, tick, time_up, count };
}  // namespace sfx
extern const sound::Effect sounds[sfx::count];

}  // namespace rush
