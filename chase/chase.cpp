#include "chase.h"

#include "best.h"
#include "desktop.h"
#include "pace.h"
#include "rand15.h"
#include "recording.h"
#include "stops.h"
#include "window.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <initializer_list>

namespace chase {

using rand15::rand;
using rand15::srand;

std::atomic<int> ticks{0};

BITMAP* buffer = nullptr;
Drawn drawn;
BITMAP* cross_sprite = nullptr;
BITMAP* player_sprite = nullptr;
BITMAP* hunter_sprite = nullptr;
BITMAP* pellet_sprite = nullptr;

Ball player = {};
Ball hunter = {};
Pellet pellets[pellet_slots] = {};
int spawn_countdown = 0;
int score = 0;
int round_running = 0;
int shown_mouse_x = -1;
int shown_mouse_y = -1;

void timer_tick() {
    if (recording::timer_counts()) ticks.fetch_add(1);
    pace::tick();
}

namespace {

BITMAP* make_sprite(int w, int h) {
    BITMAP* bmp = create_bitmap(w, h);
    if (bmp) clear_to_color(bmp, makecol(255, 0, 255));  // the mask colour: see-through
    return bmp;
}

// A sprite's top-left corner from a real coordinate, truncated toward zero.
// A ball flung far off the field still lands far off it, never outside int.
int corner(double v) {
    constexpr double far_off = 1e6;
    if (!(v > -far_off)) return static_cast<int>(-far_off);
    if (v > far_off) return static_cast<int>(far_off);
    return static_cast<int>(v);
}

// A sprite onto the buffer, its corner at (x, y).
void draw_at(BITMAP* sprite, int x, int y) {
    draw_sprite(buffer, sprite, x, y);
    drawn.add(buffer, x, y, x + sprite->w - 1, y + sprite->h - 1, reinterpret_cast<std::uintptr_t>(sprite));
}

}  // namespace

bool create_sprites() {
    drawn.forget();
    buffer = create_bitmap(640, 480);
    if (buffer) clear_bitmap(buffer);  // so that the very first frame starts from black

    cross_sprite = make_sprite(20, 20);
    if (cross_sprite) {
        // The lines end one past the last pixel; clipping keeps pixels 0..19,
        // so the crossing has ten pixels of arm before it and nine after.
        hline(cross_sprite, 0, 10, 20, makecol(255, 0, 0));
        vline(cross_sprite, 10, 0, 20, makecol(255, 0, 0));
    }
    player_sprite = make_sprite(22, 22);
    if (player_sprite) {
        circlefill(player_sprite, 10, 10, 10, makecol(200, 200, 0));
        circlefill(player_sprite, 6, 6, 3, makecol(255, 255, 0));
    }
    hunter_sprite = make_sprite(42, 42);
    if (hunter_sprite) {
        circlefill(hunter_sprite, 20, 20, 20, makecol(180, 180, 180));
        circlefill(hunter_sprite, 12, 12, 5, makecol(220, 220, 220));
    }
    pellet_sprite = make_sprite(11, 11);
    if (pellet_sprite) {
        circlefill(pellet_sprite, 5, 5, 5, makecol(0, 210, 0));
        circlefill(pellet_sprite, 3, 3, 2, makecol(0, 255, 0));
    }
    return buffer && cross_sprite && player_sprite && hunter_sprite && pellet_sprite;
}

void destroy_sprites() {
    for (BITMAP** bmp : {&buffer, &player_sprite, &hunter_sprite, &pellet_sprite, &cross_sprite}) {
        if (*bmp) destroy_bitmap(*bmp);
        *bmp = nullptr;
    }
}

void reset_round() {
    round_running = 1;
    ticks = 0;  // steps that piled up while the prompt waited are dropped
    player = Ball{player_start_x, player_start_y, 0, 0};
    hunter = Ball{hunter_start_x, hunter_start_y, 0, 0};
    score = 0;
    for (Pellet& p : pellets) p.active = 0;  // x and y stay as they were
    shown_mouse_x = shown_mouse_y = -1;
}

int circles_overlap(float ax, float ay, float ar, float bx, float by, float br) {
    float dx = ax - bx;
    float dy = ay - by;
    double reach = static_cast<double>(ar) + br;
    double dx2 = static_cast<double>(dx) * dx;
    double dy2 = static_cast<double>(dy) * dy;
    return reach * reach > dx2 + dy2 ? 1 : 0;
}

float distance(float ax, float ay, float bx, float by) {
    double dx = static_cast<double>(ax) - bx;
    double dy = static_cast<double>(ay) - by;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

int count_active_pellets() {
    int n = 0;
    for (const Pellet& p : pellets)
        if (p.active == 1) ++n;
    return n;
}

void spawn_pellet() {
    spawn_countdown = rand() % 50 + 25;  // re-armed even when no pellet fits
    if (count_active_pellets() > pellet_slots - 1) return;
    for (Pellet& p : pellets) {
        if (p.active == 0) {
            p.x = static_cast<float>(rand() % 600 + 20);
            p.y = static_cast<float>(rand() % 440 + 20);
            p.active = 1;
            return;
        }
    }
}

void collect_pellet(int slot) {
    pellets[slot].active = 0;
    score = score + 1;
    sound::play(sfx::pellet);
}

void update_step() {
    ticks.fetch_sub(1);

    // Both directions are taken before anything moves; the pointer is read
    // once here.
    const double pointer_x = recording::player().x;
    const double pointer_y = recording::player().y;
    const float a_p = static_cast<float>(std::atan2(pointer_y - player.y, pointer_x - player.x));
    const float a_h = static_cast<float>(
        std::atan2(static_cast<double>(player.y) - hunter.y, static_cast<double>(player.x) - hunter.x));

    // A pull of constant size toward the pointer.
    player.vx = static_cast<float>(player.vx + player_pull * std::cos(static_cast<double>(a_p)));
    player.vy = static_cast<float>(player.vy + player_pull * std::sin(static_cast<double>(a_p)));
    player.x = static_cast<float>(player.x + player.vx / velocity_divisor);
    player.y = static_cast<float>(player.y + player.vy / velocity_divisor);

    // A spring toward the player's new centre.
    const float d = distance(player.x, player.y, hunter.x, hunter.y);
    hunter.vx = static_cast<float>(hunter.vx + std::cos(static_cast<double>(a_h)) * hunter_stiffness * d);
    hunter.vy = static_cast<float>(hunter.vy + std::sin(static_cast<double>(a_h)) * hunter_stiffness * d);
    hunter.x = static_cast<float>(hunter.x + hunter.vx / velocity_divisor);
    hunter.y = static_cast<float>(hunter.y + hunter.vy / velocity_divisor);

    // Walls only turn a velocity round; a ball still beyond a limit at the
    // next step turns again.
    if (player.x < player_min_x || player.x > player_max_x) player.vx = -player.vx;
    if (player.y < player_min_y || player.y > player_max_y) player.vy = -player.vy;
    if (hunter.x < hunter_min_x || hunter.x > hunter_max_x) hunter.vx = -hunter.vx;
    if (hunter.y < hunter_min_y || hunter.y > hunter_max_y) hunter.vy = -hunter.vy;

    // The catch ends the round once the pass is over; this step goes on.
    if (circles_overlap(player.x, player.y, player_radius, hunter.x, hunter.y, hunter_radius) == 1) {
        if (round_running) sound::play(sfx::caught);
        round_running = 0;
    }

    spawn_countdown = spawn_countdown - 1;
    if (spawn_countdown <= 0) spawn_pellet();

    for (int i = 0; i < pellet_slots; ++i) {
        if (pellets[i].active == 1 &&
            circles_overlap(player.x, player.y, player_radius, pellets[i].x, pellets[i].y, pellet_radius) == 1)
            collect_pellet(i);
    }
}

void draw_frame() {
    draw_at(player_sprite, corner(static_cast<double>(player.x) - player_radius),
            corner(static_cast<double>(player.y) - player_radius));
    draw_at(hunter_sprite, corner(static_cast<double>(hunter.x) - hunter_radius),
            corner(static_cast<double>(hunter.y) - hunter_radius));
    draw_at(cross_sprite, recording::player().x - 10, recording::player().y - 10);
    for (const Pellet& p : pellets) {
        if (p.active == 1)
            draw_at(pellet_sprite, corner(static_cast<double>(p.x) - pellet_radius),
                    corner(static_cast<double>(p.y) - pellet_radius));
    }
    char text[48];
    std::snprintf(text, sizeof text, "Score: %d", score);
    textout_ex(buffer, font, text, 1, 1, makecol(255, 255, 255), -1);
    drawn.add(buffer, 1, 1, text_length(font, text), text_height(font));
}

void run_pass(stops::Resume& resume) {
    bool stepped = false;
    recording::feed(ticks);
    while (resume.look(), ticks > 0) {  // every due step, however many
        recording::step();
        update_step();
        stepped = true;
    }
    // A frame drawn from the same state at the same pointer is the same
    // picture.
    recording::look();
    const int x = recording::player().x, y = recording::player().y;
    if (!stepped && x == shown_mouse_x && y == shown_mouse_y) return;
    draw_frame();
    window::show(buffer, drawn.rows_changed(buffer));
    if (!drawn.fill(buffer, 0)) clear_bitmap(buffer);
    shown_mouse_x = x;
    shown_mouse_y = y;
}

void run_round() {
    spawn_pellet();
    // Measured from the round's first pass: the wait at the prompt before it
    // is no stop.
    stops::Resume resume(ticks, timer_period, recording::now);
    // The cross follows the pointer with each step: fifty times a second,
    // and no frame between two steps.
    pace::Wait wait(pace::Moves::read_at_steps);
    while (round_running != 0 && !recording::over()) {
        run_pass(resume);
        wait.until([] { return ticks > 0 || round_running == 0; });
        window::keep_up();
    }
}

int game_over_prompt() {
    char text[96];
    std::snprintf(text, sizeof text, "Game over. Score: %d. Press Right LB to try again, RB to quit", score);
    clear_bitmap(window::canvas());
    textout_ex(window::canvas(), font, text, 1, 1, makecol(255, 255, 255), -1);
    window::show();
    // No wait for a release: a left button still held plays again at once.
    pace::Wait wait;
    for (;;) {
        if (recording::over()) return 1;
        recording::look();
        const int answer = prompt_answer(recording::player().buttons);
        if (answer >= 0) return answer;
        wait.for_player();
        window::keep_up();
    }
}

int prompt_answer(int buttons) {
    if (buttons & 1) return 0;
    if (buttons & 2) return 1;
    return -1;
}

int run(recording::Play& what) {
    const recording::Playing playing(what);
    recording::steps_per_second(steps_per_second);
    if (!desktop::start("chase", [] { return install_allegro(SYSTEM_AUTODETECT, &errno, atexit); })) return 1;
    srand(recording::seed(static_cast<unsigned int>(std::time(nullptr))));
    // A replay with no window has neither a timer nor a mouse.
    if (!recording::headless()) {
        if (pace::start_timer(timer_tick, timer_period) != 0) return desktop::fail("cannot install the timer");
        if (install_mouse() < 0) return desktop::fail("cannot install the mouse");
    }
    set_color_depth(colour_depth);
    if (window::open() != 0) return desktop::fail("cannot open its window");
    if (!recording::headless()) pace::watch_player();
    if (!create_sprites()) {
        destroy_sprites();
        return desktop::fail("cannot create the bitmaps", "not enough memory");
    }
    const recording::AtEnd undo(destroy_sprites);
    // The state as the program starts with it, for a game that the hall of
    // fame plays back after another.
    player = hunter = Ball{};
    for (Pellet& p : pellets) p = Pellet{};
    spawn_countdown = 0;

    best::scores_count("pellets");
    do {
        reset_round();
        best::game_begins();
        run_round();
        best::game_ends(score);
    } while (game_over_prompt() == 0);
    return recording::finish(0);
}

}  // namespace chase

namespace chase {

// A pellet chimes up; the catch buzzes down.
const sound::Effect sounds[sfx::count] = {
    {"pellet", sound::Wave::triangle, 740, 1000, 0.002f, 0.035f, 0.07f, 0.34f},
    {"caught", sound::Wave::saw, 420, 60, 0.005f, 0.16f, 0.36f, 0.28f},
};

}  // namespace chase
