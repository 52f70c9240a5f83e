#include "rush.h"

#include "best.h"
#include "desktop.h"
#include "drawn.h"
#include "pace.h"
#include "rand15.h"
#include "recording.h"
#include "window.h"

#include <chrono>
#include <cstdlib>

namespace rush {

using rand15::rand;

int frames_left = game_frames;
BITMAP* buffer = nullptr;

int ball_x = 0;
int ball_y = 0;
int steps_taken = 0;
int spawn_timer = 0;
int score = 0;
Target targets[target_slots] = {};
Drawn drawn;

namespace {

void draw_disc(int x, int y, int radius, int colour) {
    circlefill(buffer, x, y, radius, colour);
    drawn.add(buffer, x - radius, y - radius, x + radius, y + radius, static_cast<std::uintptr_t>(colour));
}

}  // namespace

void reset_state() {
    drawn.forget();
    frames_left = game_frames;
    ball_x = ball_y = 0;
    steps_taken = 0;
    spawn_timer = 0;
    score = 0;
    for (Target& t : targets) t = Target{0, 0, false};
}

void draw_ball() { draw_disc(ball_x, ball_y, ball_radius, makecol(0, 128, 255)); }

void step_ball(BITMAP*, int x, int y, int) {
    if (steps_taken < steps_per_move) {
        ball_x = x;
        ball_y = y;
        ++steps_taken;
    }
}

void move_ball() {
    steps_taken = 0;
    // do_line walks from the ball to the pointer, one point per pixel of the
    // longer axis; step_ball takes the first hundred of them.
    do_line(buffer, ball_x, ball_y, recording::player().x, recording::player().y, 0, step_ball);
}

void spawn_target() {
    for (Target& t : targets) {
        if (!t.active) {
            t.active = true;
            t.x = rand() % 600 + 20;
            t.y = rand() % 460 + 20;
            return;
        }
    }
}

void spawn_tick() {
    ++spawn_timer;
    if (spawn_timer > spawn_period) {
        spawn_target();
        spawn_timer = 0;
    }
}

void collect_targets() {
    for (Target& t : targets) {
        if (t.active && std::abs(t.x - ball_x) < reach && std::abs(t.y - ball_y) < reach) {
            t.active = false;
            score += points_per_target;
            sound::play(sfx::target);
        }
    }
}

void draw_targets() {
    for (const Target& t : targets)
        if (t.active) draw_disc(t.x, t.y, target_radius, makecol(255, 200, 0));
}

void run_frame() {
    recording::step();
    if (!drawn.fill(buffer, makecol(0, 0, 0))) rectfill(buffer, 0, 0, 640, 480, makecol(0, 0, 0));
    draw_ball();
    move_ball();
    spawn_tick();
    collect_targets();
    draw_targets();
    --frames_left;
    // The last seconds tick as the countdown shows them go, and the end
    // sounds at its last frame.
    if (frames_left == 0)
        sound::play(sfx::time_up);
    else if (frames_left % frames_per_second == 0 && frames_left <= last_seconds * frames_per_second)
        sound::play(sfx::tick);
    // The texts go over the top rows of the picture, and only there: the
    // window shows the rest from the buffer as it is.
    BITMAP* on = window::canvas();
    const int text_rows = text_height(font);
    blit(buffer, on, 0, 0, 0, 0, 640, text_rows);
    // textprintf, not textprintf_ex: the texts keep the library's default
    // text background.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    textprintf(on, font, 0, 0, makecol(255, 255, 255), "%i.%i sec left",
               frames_left / frames_per_second, frames_left % frames_per_second);
    textprintf(on, font, score_text_x, 0, makecol(255, 255, 255), "%i points", score);
#pragma GCC diagnostic pop
    window::show(buffer, text_rows, drawn.rows_changed(buffer));
}

void play(void (*sleep)(unsigned int ms)) {
    while (frames_left > 0 && !recording::over()) {
        run_frame();
        sleep(frame_sleep_ms);
    }
}

int run(recording::Play& what) {
    const recording::Playing playing(what);
    if (!desktop::start("rush", [] { return allegro_init(); })) return 1;
    // A replay with no window has neither a mouse nor a timer.
    if (!recording::headless()) {
        if (install_mouse() < 0) return desktop::fail("cannot install the mouse");
        if (install_timer() != 0) return desktop::fail("cannot install the timer");
    }
    set_color_depth(32);
    if (window::open() != 0) return desktop::fail("cannot open its window");
    if (!recording::headless()) pace::watch_player();
    buffer = create_bitmap(640, 480);
    if (!buffer) return desktop::fail("cannot create the back buffer", "not enough memory");
    const recording::AtEnd undo([] {
        destroy_bitmap(buffer);
        buffer = nullptr;
    });

    reset_state();
    // Between frames, a switch of the window that the player asked for.
    play([](unsigned int ms) {
        pace::rest(std::chrono::milliseconds(ms));
        window::keep_up();
    });
    best::game_ends(score);
    return recording::finish(0);
}

}  // namespace rush

namespace rush {

// A target rings two notes up; the last seconds tick; the end falls.
const sound::Effect sounds[sfx::count] = {
    {"target", sound::Wave::triangle, 660, 660, 0.003f, 0.07f, 0.1f, 0.34f, 1.335f, 0.05f},
    {"tick", sound::Wave::sine, 1000, 1000, 0.002f, 0.03f, 0.04f, 0.22f},
    {"time-up", sound::Wave::square, 392, 196, 0.005f, 0.3f, 0.35f, 0.2f},
};

}  // namespace rush
