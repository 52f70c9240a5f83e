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
// - what the loop must see at once, in a replay too (interrupt()): a
//   switch of the window asked for with the keys, which the loop then
//   makes between its passes (window::keep_up()), the close button.
// The player's input comes from the display, which a waiting loop reads
// itself (library_thread): the library's callbacks then run in the loop's
// thread, inside the wait.
// In a replay the recording takes the player's place (paced_by()): a wait
// ends when what comes next in it is due, and the player's input only wakes
// it for interrupt().
#pragma once

#include <chrono>
#include <functional>

namespace pace {

// What paces a replay instead of the player: the recording (recording.h).
struct Replay {
    bool (*due)();        // whether what comes next in it is due
    int (*due_in_ms)();   // how long until due() may hold, in milliseconds
    bool without_display; // --fast: no window, no timer, no waiting at all
};
// From then on, the loops are paced by `replay`; by the player where none.
void paced_by(const Replay* replay);

// From the game's timer callback, once it has counted a tick that makes a
// step due.
void tick();

// Whenever the player has done something: moved the pointer, pressed or
// released a button or a key, asked the window to close.
void player_acted();

// What the loop must see at once, whether the player or a recording plays:
// ends a wait as an act of the player ends it in play.
void interrupt();

// Has the library call player_acted() for the pointer and the buttons;
// once the window is open and the mouse installed.
void watch_player();
// How many times the left button has gone down since watch_player(): a
// click that came and went between two looks at mouse_b is counted too.
int left_presses();

// Starts the game's timer: the library calls `callback` every `period`
// (its units, BPS_TO_TIMER()), as install_int_ex() has it; 0, or what that
// gave. A screen that waits for the player alone stops it meanwhile
// (Wait::for_player()).
int start_timer(void (*callback)(), long period);

// The sleep of a loop paced by sleeping between its passes: `ms`, whatever
// the player does meanwhile, with the library's thread held as in a wait;
// what came from the display meanwhile is read as it ends (as with
// Moves::read_at_steps). None in a replay with --fast.
void rest(std::chrono::milliseconds ms);

// What the pointer's moves do to a wait in play (Wait::until()).
enum class Moves {
    // End it, read at once: for a loop that draws what follows the pointer
    // as it moves, between its steps.
    wake,
    // Are read as the wait ends, with everything else that came from the
    // display meanwhile, for the step that follows: for a loop that draws
    // nothing but its steps. Only the ticks and the backstop end such a
    // wait (and interrupt(), and what the player did while a pass ran).
    read_at_steps,
};

// The wait between the passes of one loop.
class Wait {
public:
    // `longest`: how long one wait may last at most (below).
    explicit Wait(std::chrono::milliseconds longest = std::chrono::milliseconds(100), Moves moves = Moves::wake);
    explicit Wait(Moves moves) : Wait(std::chrono::milliseconds(100), moves) {}
    // Sleeps until `due()` holds, or until the player has acted (or
    // interrupt() was called) since this wait last returned (or was made):
    // input that comes while a pass runs ends the next wait at once. `due`
    // is asked again whenever the timer ticks. A wait also ends after `longest`, a tenth of a second: a change
    // of the input that the library made without calling back would still
    // be seen then, at the cost of ten passes a second that find nothing
    // new.
    void until(const std::function<bool()>& due);
    // For a screen that waits for the player alone: whatever the player
    // does ends it at once, the ticks do not end it, and the game's timer
    // (start_timer()) is stopped meanwhile, so that the library's timer
    // thread does not wake for ticks that no one counts. The timer starts
    // again, a whole period from then, as the wait ends.
    void for_player();

private:
    void wait(const std::function<bool()>& due, bool watch_display);

    std::chrono::milliseconds longest_;
    Moves moves_;
    unsigned long seen_;
    unsigned long seen_interrupts_;
};

}  // namespace pace
