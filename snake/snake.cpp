// The snake program: start-up, the main loop paced by a 30-per-second timer,
// and teardown.
#include "snake.h"

#include "desktop.h"
#include "pace.h"
#include "recording.h"
#include "stops.h"
#include "window.h"

namespace snake {

std::atomic<int> ticks{0};
BITMAP* buffer = nullptr;

void timer_tick() {
    if (recording::timer_counts()) ++ticks;
    pace::tick();
}

bool catch_up(Game& game, stops::Resume& resume) {
    bool go_on = true;
    while (resume.look(), ticks > 0) {
        recording::step();
        if (!game.update()) go_on = false;
        --ticks;
    }
    return go_on;
}

bool pass(Game& game, std::optional<Look>& shown, stops::Resume& resume) {
    bool go_on = !recording::over();
    recording::feed(ticks);
    if (!catch_up(game, resume)) go_on = false;
    if (const Look now = game.look(); now != shown) {
        game.draw(buffer);
        window::show(buffer);
        shown = now;
    }
    return go_on;
}

int run(recording::Play& what) {
    const recording::Playing playing(what);
    recording::steps_per_second(steps_per_second);
    if (!desktop::start("snake", [] { return allegro_init(); })) return 1;
    set_color_depth(32);
    if (window::open() != 0) return desktop::fail("cannot open its window");
    // A replay with no window has neither a mouse nor a timer.
    if (!recording::headless()) {
        if (install_mouse() < 0) return desktop::fail("cannot install the mouse");
        pace::watch_player();
        if (install_timer() != 0) return desktop::fail("cannot install the timer");
        if (pace::start_timer(timer_tick, BPS_TO_TIMER(steps_per_second)) != 0)
            return desktop::fail("cannot install the step timer");
    }

    bool quit = false;
    Game game;
    ticks = 0;
    buffer = create_bitmap(window::width(), window::height());
    if (!buffer) return desktop::fail("cannot create the back buffer", "not enough memory");
    const recording::AtEnd undo([] {
        destroy_bitmap(buffer);
        buffer = nullptr;
    });
    // Closing the window ends the program as Quit does.
    desktop::end_on_close_button();
    window::show_pointer();

    stops::Resume resume(ticks, BPS_TO_TIMER(steps_per_second), recording::now);
    // The pictures come with the steps alone, the arrow moves on its own
    // (window::show_pointer()): the pointer's moves are read for the next
    // step, and wake nothing between two.
    pace::Wait wait(pace::Moves::read_at_steps);
    std::optional<Look> shown;
    while (!quit) {
        if (!pass(game, shown, resume)) quit = true;
        // Before the first press and after the crash, the steps change
        // nothing until the button goes down: the loop waits for the
        // player alone, without the timer, and the time it waited is no
        // stop. Once the button is down, the next step takes the press. A
        // recording keeps what the player did meanwhile, and when.
        if (!quit && game.still_until_pressed() && !(mouse_b & 1)) {
            wait.for_player();
            recording::look();
            resume.restart();
        } else {
            wait.until([&] { return ticks > 0 || quit; });
        }
        window::keep_up();
    }

    return recording::finish(0);
}

}  // namespace snake
