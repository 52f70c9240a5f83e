// The snake program: start-up, the main loop paced by a 30-per-second timer,
// and teardown.
#include "snake.h"

#include "desktop.h"
#include "pace.h"
#include "stops.h"

namespace snake {

std::atomic<int> ticks{0};
BITMAP* buffer = nullptr;

void timer_tick() {
    ++ticks;
    pace::tick();
}

bool catch_up(Game& game, stops::Resume& resume) {
    bool go_on = true;
    while (resume.look(), ticks > 0) {
        if (!game.update()) go_on = false;
        --ticks;
    }
    return go_on;
}

bool pass(Game& game, std::optional<Look>& shown, stops::Resume& resume) {
    bool go_on = !desktop::close_requested;
    if (!catch_up(game, resume)) go_on = false;
    if (const Look now = game.look(); now != shown) {
        game.draw(buffer);
        scare_mouse();
        blit(buffer, screen, 0, 0, 0, 0, SCREEN_W, SCREEN_H);
        unscare_mouse();
        shown = now;
    }
    return go_on;
}

int run() {
    if (!desktop::start("snake", [] { return allegro_init(); })) return 1;
    set_color_depth(32);
    if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0)
        return desktop::fail("cannot open a 640x480 window");
    desktop::window_opened();
    if (install_mouse() < 0) return desktop::fail("cannot install the mouse");
    pace::watch_player();
    if (install_timer() != 0) return desktop::fail("cannot install the timer");
    if (install_int_ex(timer_tick, BPS_TO_TIMER(steps_per_second)) != 0)
        return desktop::fail("cannot install the step timer");

    bool quit = false;
    Game game;
    buffer = create_bitmap(SCREEN_W, SCREEN_H);
    if (!buffer) return desktop::fail("cannot create the back buffer", "not enough memory");
    // Closing the window ends the program as Quit does.
    desktop::end_on_close_button();
    show_mouse(screen);

    stops::Resume resume(ticks, BPS_TO_TIMER(steps_per_second));
    pace::Wait wait;
    std::optional<Look> shown;
    while (!quit) {
        if (!pass(game, shown, resume)) quit = true;
        wait.until([&] { return ticks > 0 || quit; });
    }

    destroy_bitmap(buffer);
    buffer = nullptr;
    return 0;
}

}  // namespace snake
