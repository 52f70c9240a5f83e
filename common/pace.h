// A loop that sleeps between its passes instead of spinning. Drawing the
// same state again and again shows nothing new and keeps a whole processor
// busy; a waiting loop costs nothing until its next step is due or the
// player does something. Compiled into each program on its own.
//
// What wakes a waiting loop:
// - the game's timer: its callback calls tick() once it has counted the
//   tick;
// - the player: watch_player() has the library call player_acted() for
//   every move of the pointer and every press and release of a button;
//   the keys (window::open()) and the close button (desktop::close_button)
//   call it too;
// - a switch of the window that the player asked for with the keys, which
//   the wait then makes (window::keep_up()).
// The player's input comes from the display, which a waiting loop reads
// itself (the library's own thread, which would read it every millisecond,
// is held from the first wait on): the library's callbacks then run in the
// loop's thread, inside the wait.
// In a replay the recording takes the player's place: a wait ends when what
// comes next in it is due (recording::due()), and the player's input only
// wakes it for the window's keys and its close button.
#pragma once

#include <chrono>
#include <functional>

namespace pace {

// From the game's timer callback, after it has counted its tick.
void tick();

// Whenever the player has done something: moved the pointer, pressed or
// released a button or a key, asked the window to close.
void player_acted();

// Has the library call player_acted() for the pointer and the buttons;
// once the window is open and the mouse installed.
void watch_player();

// The sleep of a loop paced by sleeping between its passes: `ms`, whatever
// the player does meanwhile, with the library's thread held as in a wait
// while the player is still; none in a replay with --fast.
void rest(std::chrono::milliseconds ms);

// The wait between the passes of one loop.
class Wait {
public:
    // `longest`: how long one wait may last at most (below).
    explicit Wait(std::chrono::milliseconds longest = std::chrono::milliseconds(100));
    // Sleeps until `due()` holds, or until the player has acted since this
    // wait last returned (or was made): input that comes while a pass runs
    // ends the next wait at once. `due` is asked again whenever the timer
    // ticks. A wait also ends after `longest`, a tenth of a second: a change
    // of the input that the library made without calling back would still
    // be seen then, at the cost of ten passes a second that find nothing
    // new.
    void until(const std::function<bool()>& due);
    // For a screen that waits for the player alone.
    void for_player();

private:
    std::chrono::milliseconds longest_;
    unsigned long seen_;
};

}  // namespace pace
