// The main module: start-up, the tick-paced loop and the game-over screen.
#include "gallery.h"

#include "best.h"
#include "desktop.h"
#include "pace.h"
#include "rand15.h"
#include "recording.h"
#include "stops.h"
#include "window.h"

#include <ctime>
#include <initializer_list>

namespace gallery {

using rand15::rand;
using rand15::srand;

std::atomic<int> ticks{0};
BITMAP* buffer = nullptr;
Drawn drawn;
BITMAP* crosshair_sprite = nullptr;
BITMAP* baddie_sprite = nullptr;
int score = 0;
int health = start_health;
int ammo = full_ammo;
float difficulty = start_difficulty;
ThingList things;

void timer_tick() {
    // A tick that leaves the counter at 0 makes no step (catch_up()), and
    // nothing to wake the loop for; in a replay the recording paces it.
    if (recording::timer_counts() && ++ticks > 0) pace::tick();
}

void reset_ticks() { ticks = 0; }

void seed_random() { srand(recording::seed(static_cast<unsigned>(std::time(nullptr)))); }

double random_real(float a, float b) {
    const double r = rand();
    return a + (r / rand15::max) * (static_cast<double>(b) - a);
}

int random_int(int a, int b) { return a + rand() % (b - a + 1); }

void reset_state() {
    things.clear();
    score = 0;
    health = start_health;
    ammo = full_ammo;
    difficulty = start_difficulty;
    ticks = 0;
}

void draw_crosshair_sprite(BITMAP* sprite) {
    const int red = makecol(200, 0, 0);
    clear_to_color(sprite, makecol(255, 0, 255));
    circle(sprite, 20, 20, 16, red);
    // The bottom and right ticks start one past the last row and column;
    // the clipping makes them a pixel shorter than the other two.
    line(sprite, 20, 0, 20, 12, red);
    line(sprite, 20, 40, 20, 28, red);
    line(sprite, 0, 20, 12, 20, red);
    line(sprite, 40, 20, 28, 20, red);
}

void draw_baddie_sprite(BITMAP* sprite) {
    const int blue = makecol(50, 80, 255);
    const int white = makecol(255, 255, 255);
    const int black = makecol(0, 0, 0);
    clear_to_color(sprite, makecol(255, 0, 255));
    // Two overlapping fills leave the four corners transparent.
    rectfill(sprite, 1, 0, 30, 31, blue);
    rectfill(sprite, 0, 1, 31, 30, blue);
    rect(sprite, 2, 2, 30, 30, black);
    rectfill(sprite, 6, 10, 12, 14, white);  // eyes
    rectfill(sprite, 20, 10, 26, 14, white);
    rect(sprite, 6, 10, 12, 14, black);
    rect(sprite, 20, 10, 26, 14, black);
    rectfill(sprite, 9, 12, 11, 14, black);  // pupils
    rectfill(sprite, 23, 12, 25, 14, black);
    line(sprite, 6, 6, 12, 8, black);  // brows
    line(sprite, 20, 8, 26, 6, black);
    line(sprite, 8, 24, 24, 24, black);  // mouth
}

bool create_bitmaps() {
    buffer = create_bitmap(640, 480);
    drawn.forget();
    crosshair_sprite = create_bitmap(40, 40);
    baddie_sprite = create_bitmap(32, 32);
    if (!buffer || !crosshair_sprite || !baddie_sprite) {
        destroy_bitmaps();
        return false;
    }
    draw_crosshair_sprite(crosshair_sprite);
    draw_baddie_sprite(baddie_sprite);
    return true;
}

void destroy_bitmaps() {
    for (BITMAP** b : {&buffer, &crosshair_sprite, &baddie_sprite}) {
        if (*b) destroy_bitmap(*b);
        *b = nullptr;
    }
}

void spawn() {
    const float bound = static_cast<float>(46 - 2 * static_cast<double>(difficulty));
    if (random_real(0, bound) < 1.0) {
        const int kind = random_int(0, 15);
        const int x = random_int(20, 620);
        float speed = static_cast<float>(random_real(0.99f, 1.05f));
        speed = static_cast<float>(speed * static_cast<double>(difficulty));
        if (kind != 0)
            things.push_back(std::make_unique<Baddie>(x, speed));
        else
            things.push_back(std::make_unique<Bonus>(x, speed));
    }
}

void update_things() {
    for (auto& thing : things) thing->update();
}

void remove_dead() {
    for (auto it = things.begin(); it != things.end();) {
        if ((*it)->alive())
            ++it;
        else
            it = things.erase(it);  // deletes the object
    }
}

void shoot(int x, int y) {
    // A hit target appends its particles while this walks the list; the walk
    // goes on to the end as it then stands.
    for (auto it = things.begin(); it != things.end(); ++it) (*it)->hit(x, y);
}

void step(Play& play) {
    spawn();
    update_things();
    remove_dead();
    play.gun.update();
    // Neither ends the step nor the catch-up: the loop looks at quit only
    // between catch-ups.
    const recording::Input player = recording::player();
    if (player.keys & recording::key_escape) play.quit = true;
    if (health <= 0) play.quit = true;
    difficulty = static_cast<float>(difficulty + difficulty_step);

    // The buttons and the pointer are read once for the rest of the step.
    const int buttons = player.buttons;
    if (buttons == 1 && buttons != play.last_buttons) {
        if (ammo > 0) {
            --ammo;
            sound::play(sfx::shot);
            shoot(player.x, player.y);
        } else {
            sound::play(sfx::click_empty);
        }
    }
    if (buttons == 2 && buttons != play.last_buttons) {
        ammo = full_ammo;
        score -= reload_cost;
        sound::play(sfx::reload);
    }
    play.last_buttons = buttons;
}

bool catch_up(Play& play, stops::Resume& resume) {
    bool stepped = false;
    resume.look();
    if (ticks > 0) {
        // The read that ends the run takes one more tick, so with a fast
        // display the counter settles at -1 and only every second tick
        // makes a step.
        while (ticks.fetch_sub(1) > 0) {
            recording::step();
            step(play);
            stepped = true;
            resume.look();
        }
    }
    return stepped;
}

void draw_frame(Play& play) {
    if (!drawn.fill(buffer, 0)) clear_bitmap(buffer);
    for (auto& thing : things) thing->draw();
    play.gun.draw();
    play.scoreboard.draw();
    window::show(buffer, drawn.rows_changed(buffer));
}

void draw_game_over() {
    BITMAP* on = window::canvas();
    clear_bitmap(on);
    textprintf_centre_ex(on, font, 320, 220, makecol(255, 0, 0), -1, "G A M E    O V E R");
    textprintf_centre_ex(on, font, 320, 240, makecol(255, 255, 255), -1, "Final score: %d", score);
    textprintf_centre_ex(on, font, 320, 260, makecol(255, 255, 0), -1, "Press both mouse buttons to exit");
    window::show();
}

void wait_for_both_buttons(const std::function<int()>& buttons, const std::function<bool()>& closed,
                           const std::function<void()>& wait) {
    while (buttons() != 0) {
        if (closed()) return;
        wait();
    }
    while (buttons() != 3) {
        if (closed()) return;
        wait();
    }
}

int init_game() {
    if (!desktop::start("gallery", [] { return allegro_init(); })) return 1;
    const int depth = desktop_color_depth();
    set_color_depth(recording::colour_depth(depth != 0 ? depth : 32));
    if (window::open() != 0) return desktop::fail("cannot open its window");
    // A replay with no window has neither a timer nor a mouse.
    if (!recording::headless()) {
        if (install_timer() != 0) return desktop::fail("cannot install the timer");
        if (install_mouse() < 0) return desktop::fail("cannot install the mouse");
        pace::watch_player();
        if (pace::start_timer(timer_tick, BPS_TO_TIMER(timer_rate)) != 0)
            return desktop::fail("cannot install the timer callback");
    }
    seed_random();
    if (!create_bitmaps()) return desktop::fail("cannot create the bitmaps", "not enough memory");
    // The window's close button ends the program, in play and on the
    // game-over screen.
    desktop::end_on_close_button();
    return 0;
}

int run(recording::Play& what) {
    const recording::Playing playing(what);
    recording::acts_on_keys(recording::key_escape);
    recording::steps_per_second(timer_rate / 2);
    if (const int status = init_game()) return status;
    const recording::AtEnd undo([] {
        remove_int(timer_tick);
        things.clear();
        destroy_bitmaps();
    });
    reset_state();
    reset_ticks();
    {
        recording::look();  // where the crosshair starts
        Play play;
        stops::Resume resume(ticks, BPS_TO_TIMER(timer_rate), recording::now);
        // Every frame is drawn from the state alone, which only a step
        // changes: a pass without one would show the same picture again,
        // and a move of the pointer is only read for the next step.
        pace::Wait wait(pace::Moves::read_at_steps);
        for (bool drawn = false; !play.quit && !recording::over();) {
            recording::feed(ticks);
            if (catch_up(play, resume) || !drawn) {
                draw_frame(play);
                drawn = true;
            }
            wait.until([&] { return ticks > 0 || play.quit; });
            window::keep_up();
        }
        if (!recording::over()) {
            sound::play(sfx::game_over);
            best::game_ends(score);
            draw_game_over();
            wait_for_both_buttons([] {
                                      recording::look();
                                      return recording::player().buttons;
                                  },
                                  recording::over, [&] {
                                      wait.for_player();
                                      window::keep_up();
                                  });
        }
    }
    return recording::finish(0);
}

}  // namespace gallery
