// gallery: a shooting gallery. Baddies and bonuses fall from the top edge;
// the player aims a crosshair with the mouse, shoots with the left button,
// reloads with the right one and loses health for every baddie that gets
// through. The world advances in steps paced by a 60-per-second timer.
#pragma once

#include <allegro.h>

#include "drawn.h"
#include "recording.h"
#include "sound.h"
#include "stops.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>

namespace gallery {

constexpr int timer_rate = 60;  // timer calls per second; the catch-up makes it 30 steps
constexpr int start_health = 4;
constexpr int full_ammo = 6;
constexpr float start_difficulty = 4.0f;
constexpr double difficulty_step = 0.0016;  // added every step
constexpr int reload_cost = 250;
constexpr float target_start_y = -20.0f;
constexpr float target_end_y = 490.0f;  // a target's centre this low has got through
constexpr int particles_per_hit = 20;
constexpr float particle_end_y = 480.0f;
constexpr double gravity = 0.2;  // added to a particle's downward speed every step

// Every object of the step-and-draw cycle. The base does nothing and is
// always alive.
class Thing {
public:
    Thing() = default;
    virtual ~Thing() = default;
    Thing(const Thing&) = delete;
    Thing& operator=(const Thing&) = delete;

    virtual bool alive();               // false: remove me now
    virtual void update();              // once per step
    virtual void draw();                // once per frame, into `buffer`
    virtual void hit(int x, int y);     // a shot was fired at (x, y)
};

// A blue face falling straight down; costs one health when it gets through.
class Baddie : public Thing {
public:
    Baddie(int x, float speed);
    bool alive() override;
    void update() override;
    void draw() override;
    void hit(int x, int y) override;

    float x;
    float y;
    float speed;
    bool dead;
};

// A yellow disc falling straight down; worth four baddies when shot.
class Bonus : public Thing {
public:
    Bonus(int x, float speed);
    bool alive() override;
    void update() override;
    void draw() override;
    void hit(int x, int y) override;

    float x;
    float y;
    float speed;
    bool dead;
};

// A fragment of a shot target: one pixel falling until it leaves the bottom.
class Particle : public Thing {
public:
    Particle(int x, int y, float vx, float vy, int colour);
    bool alive() override;
    void update() override;
    void draw() override;

    int colour;
    float x;
    float y;
    float vx;
    float vy;
};

// The crosshair: follows the pointer, once per step.
class Gun : public Thing {
public:
    Gun();  // starts where the pointer is
    void update() override;
    void draw() override;

    int x;
    int y;
};

// The heads-up line: health, ammunition and score.
class Scoreboard : public Thing {
public:
    Scoreboard() = default;
    void draw() override;
};

// The play field's objects in order of creation; the list owns them.
using ThingList = std::list<std::unique_ptr<Thing>>;

// The game's state.
extern std::atomic<int> ticks;  // timer ticks not yet consumed
extern BITMAP* buffer;
extern Drawn drawn;  // what the frames drew into `buffer` since it was last black all over
extern BITMAP* crosshair_sprite;
extern BITMAP* baddie_sprite;
extern int score;
extern int health;
extern int ammo;
extern float difficulty;
extern ThingList things;

// What the main loop keeps for one game.
struct Play {
    bool quit = false;
    int last_buttons = 0;  // mouse_b as the previous step saw it
    Gun gun;
    Scoreboard scoreboard;
};

void timer_tick();
void reset_ticks();
void seed_random();
// a + (r / 32767) * (b - a) for the next random r, worked out in double
// precision and returned unrounded.
double random_real(float a, float b);
// a + r % (b - a + 1) for the next random r; a <= b.
int random_int(int a, int b);

// Score, health, ammunition and difficulty as at the start of a game, and
// an empty field.
void reset_state();

// The back buffer and the two sprites, drawn out of primitives; false when a
// bitmap cannot be created. destroy_bitmaps() releases them.
bool create_bitmaps();
void destroy_bitmaps();
void draw_crosshair_sprite(BITMAP* sprite);  // 40x40
void draw_baddie_sprite(BITMAP* sprite);     // 32x32

// The parts of one step, in the order the step runs them.
void spawn();
void update_things();
void remove_dead();
void shoot(int x, int y);  // hit() on every thing, those the shot adds included
void step(Play& play);

// Runs the steps that are due: one fewer than the ticks that came in since
// the last catch-up, which leaves `ticks` at -1; the time the program was
// stopped is not played (`resume`). Whether it ran any.
bool catch_up(Play& play, stops::Resume& resume);

// One frame into `buffer`, then onto the screen.
void draw_frame(Play& play);

// The game-over screen, straight onto `screen`.
void draw_game_over();
// Reads `buttons` until it has read 0 (every button released) and after
// that exactly 3 (left and right, no other); gives up as soon as `closed`
// says so. Between two reads it calls `wait`, which sleeps until the player
// does something.
void wait_for_both_buttons(const std::function<int()>& buttons,
                           const std::function<bool()>& closed = [] { return false; },
                           const std::function<void()>& wait = [] {});

// Start-up: the library, the window, the keyboard, the timer and its
// callback, the mouse, the random seed, the bitmaps and the close button,
// which ends the program from play or the game-over screen with status 0.
// Returns 0, or 1 after saying on stderr what failed.
int init_game();

// The game, playing `what` (the player, or a recording played back:
// recording.h), made by the program from its command line (start::main()),
// by the hall of fame or by a fuzzer: start-up, play, teardown. Returns the
// exit status; a failed start-up prints one line on stderr and gives 1.
int run(recording::Play& what);

// The sounds that a player hears, by what makes them, and how each is made
// (sound.h), in that order.
namespace sfx {
enum : int { shot, click_empty, reload, face_hit, disc_hit, face_through, game_over, count };
}  // namespace sfx
extern const sound::Effect sounds[sfx::count];

}  // namespace gallery
