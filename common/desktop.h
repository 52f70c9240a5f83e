// A game's edge with the desktop: starting the library so that the program
// still ends as a desktop program should (at once on a signal, with one line
// when its display goes away), giving its window its name and class, and
// saying in one line what failed at start-up. Compiled into each program on
// its own.
#pragma once

#include <atomic>
#include <string>

namespace desktop {

// The X class of a game's window, "arcade-<game>": both parts of WM_CLASS,
// which a desktop entry's StartupWMClass matches.
constexpr const char* class_prefix = "arcade-";

// Starts the library for the game `name` through `start_library`
// (allegro_init(), or install_allegro()), then:
// - gives back the signals that the library's start-up takes over, as they
//   were before it: its handlers run the library's shutdown inside the
//   handler, which can wait forever for a lock the interrupted thread holds
//   or crash, so SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program by
//   themselves again, and a crash leaves a crash, not a hang;
// - ends the program with one line on stderr and status 1 when the
//   connection to its display is lost;
// - titles the window as set_title() last said, or `name`, and gives it
//   the class "arcade-<name>";
// - refuses a display of fewer than 15 bits a pixel, on which the game's
//   colours would come out wrong;
// - ends the program with one line on stderr and status 1 when its display
//   has not let it open its window within 15 s (window_opened() stops that
//   clock): a display that takes the connection and never answers would
//   otherwise keep it waiting for good.
// False when the game cannot go on; the reason has then been said in one
// line on stderr (see fail()).
bool start(const char* name, int (*start_library)());

// Titles the window `text` (UTF-8): at once where it is open, as it opens
// where it is not yet.
void set_title(const std::string& text);
// From then on, start() starts the library with no display: for a replay
// that needs none (recording.h). displayless() tells whether it was asked.
void without_display();
bool displayless();

// Called once the window is open: the start is over. Where the X server
// shares the window's picture with the program (a shared-memory segment),
// the segment is marked to go as soon as both let go of it: the library
// itself removes it only when it shuts down, so a program ended by a signal
// or a lost display would leave it behind until the machine restarts, and
// enough of them use up the segments that every program may have.
void window_opened();

// For a game that ends when its window's close button is pressed: from now
// on (or from the library's start, where it has not started yet) the button
// sets close_requested, which the game's loops look at.
void end_on_close_button();
extern std::atomic<bool> close_requested;
// What the button calls: sets close_requested and wakes a loop that waits
// (pace).
void close_button();

// Says on stderr, in one line, what failed at start-up and why:
// "<game>: <what>: <why>", where `why` is the library's own reason
// (allegro_error) unless one is given here. Returns 1, the exit status for
// a failed start-up.
int fail(const char* what, const char* why = nullptr);

}  // namespace desktop
