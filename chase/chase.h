// chase: the player's ball is pulled toward the pointer, a grey hunter is
// pulled toward the player's ball, and green pellets score a point each
// until the hunter touches the player.
#pragma once

#include <allegro.h>

#include "drawn.h"
#include "recording.h"
#include "sound.h"
#include "stops.h"

#include <atomic>

namespace chase {

constexpr int steps_per_second = 50;
constexpr long timer_period = BPS_TO_TIMER(steps_per_second);
static_assert(timer_period == 23863);

constexpr int colour_depth = 16;

constexpr double player_pull = 8;         // velocity change per step, toward the pointer
constexpr double hunter_stiffness = 0.02; // velocity change per step per pixel of distance
constexpr double velocity_divisor = 100;  // a step moves a centre by velocity / 100

constexpr float player_radius = 10;
constexpr float hunter_radius = 20;
constexpr float pellet_radius = 5;

// A centre beyond these (strictly) flips that velocity component.
constexpr float player_min_x = 10, player_max_x = 620;
constexpr float player_min_y = 10, player_max_y = 460;
constexpr float hunter_min_x = 20, hunter_max_x = 600;
constexpr float hunter_min_y = 20, hunter_max_y = 440;

constexpr float player_start_x = 50, player_start_y = 50;
constexpr float hunter_start_x = 590, hunter_start_y = 440;

constexpr int pellet_slots = 100;

// Velocities are in hundredths of a pixel per step.
struct Ball {
    float x;
    float y;
    float vx;
    float vy;
};

struct Pellet {
    float x;
    float y;
    int active;  // 1 on the field, 0 for a free slot
};

// Steps due: raised by the timer thread, lowered by every update step.
extern std::atomic<int> ticks;

extern BITMAP* buffer;
extern Drawn drawn;  // what the frames drew into `buffer` since it was last black all over
extern BITMAP* cross_sprite;
extern BITMAP* player_sprite;
extern BITMAP* hunter_sprite;
extern BITMAP* pellet_sprite;

extern Ball player;
extern Ball hunter;
extern Pellet pellets[pellet_slots];
extern int spawn_countdown;
extern int score;
extern int round_running;
// Where the pointer stood for the last frame shown; -1 while the round has
// shown none.
extern int shown_mouse_x;
extern int shown_mouse_y;

// Timer callback: one more step due.
void timer_tick();

// Makes the back buffer (cleared) and the four sprites; false when a bitmap
// could not be made. destroy_sprites frees whatever was made.
bool create_sprites();
void destroy_sprites();

// Puts the balls, the score, the pellets and the due steps back to the start
// of a round, which has shown no frame yet. spawn_countdown is left to the
// spawn that opens the round.
void reset_round();

// One pass of the round loop: every due step, then one frame drawn into the
// buffer, shown, and the buffer cleared (where the frame drew); no frame where no step ran and the
// pointer stands where the last frame shown drew the cross (the same
// picture). The time the program was stopped is not played (`resume`).
void run_pass(stops::Resume& resume);

// Opens the round with a pellet and makes passes until the hunter has
// caught the player, sleeping between them until a step is due: the
// pointer's moves meanwhile are read for it.
void run_round();

// Shows the final score on the screen and waits, asleep, for a button: 0
// for the left one (play again), 1 for the right one (quit).
int game_over_prompt();

// What the prompt makes of the buttons held: 0 when the left one is down
// (play again, whatever else is), 1 when the right one is down without it
// (quit), -1 when neither is (go on waiting).
int prompt_answer(int buttons);

// One step of the game: steering, moving, walls, the catch, pellets.
void update_step();

// Draws the balls, the cross at the pointer, the pellets and the score into
// the buffer.
void draw_frame();

int circles_overlap(float ax, float ay, float ar, float bx, float by, float br);
float distance(float ax, float ay, float bx, float by);
int count_active_pellets();
void spawn_pellet();
void collect_pellet(int slot);

// The game, playing `what` (the player, or a recording played back:
// recording.h), made by the program from its command line (start::main()),
// by the hall of fame or by a fuzzer: start-up, play, teardown. Returns the
// exit status; a failed start-up prints one line on stderr and gives 1.
int run(recording::Play& what);

// The sounds that a player hears, by what makes them, and how each is made
// (sound.h), in that order.
namespace sfx {
enum : int { pellet, caught, count };
}  // namespace sfx
extern const sound::Effect sounds[sfx::count];

}  // namespace chase
