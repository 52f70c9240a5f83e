// The one door through which a game reads the player and hands over every
// picture it draws (window::show()): its rules never learn whether a person
// or a file plays them. What a run plays is a value (Play), made by the
// program from its command line, by the hall of fame or by the fuzzer, and
// handed to the game's run(), which opens the door to it for its time
// (Playing): the player, written as it goes where asked (--record FILE, the
// run kept among the best games: writer.h), or a recording played back,
// every picture checked against its digest (--replay FILE, --fast: replay.h).
// The file's format is in the README and in record_file.h. Compiled into
// each program on its own.
#pragma once

#include "record_file.h"
#include "replay.h"
#include "writer.h"

#include <allegro.h>
#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recording {

// What the game reads from the player, and what a file of it may be
// (record_file.h).
using record_file::Input;
using record_file::key_escape;
using record_file::format_version;
using record_file::max_file_bytes;
using record_file::max_line_length;

// What a game's run plays.
class Play {
public:
    // The player, written into nothing until writer() is told where.
    explicit Play(std::string game);
    // The recording `replay`, played back.
    Play(std::string game, replay::Replay replay);
    Play(Play&&) = default;

    const std::string& game() const { return game_; }
    // Where the player's game is written (--record FILE, the kept run).
    writer::Writer& writer() { return *writer_; }
    // The replay; none where the player plays.
    replay::Replay* replay() { return replay_ ? &*replay_ : nullptr; }
    const replay::Replay* replay() const { return replay_ ? &*replay_ : nullptr; }

    // What the door keeps of the run (recording.cpp).
    struct AtDoor {
        int keys_acted_on = 0;
        Input current;  // as step() or look() took it, or as the recording gives it
        int steps = 0;  // the steps taken so far, where the player plays
        // The fingerprints of the rows of the last picture taken, for a
        // digest of its rows; empty where there is none, or it was not
        // taken so.
        std::vector<XXH128_hash_t> rows;
    } at_door;

private:
    std::string game_;
    std::unique_ptr<writer::Writer> writer_;
    std::optional<replay::Replay> replay_;
};

// The door opened to `play` for as long as this lives: from the start of a
// game's run() to its end. Where no door is open (the logic tests), the
// game reads the player as the library has it, and nothing is written.
class Playing {
public:
    explicit Playing(Play& play);
    ~Playing();
    Playing(const Playing&) = delete;
    Playing& operator=(const Playing&) = delete;

private:
    Play* before_;
};

// Whether the run is to end: a replay that has ended, or the window's
// close button where it ends the game (desktop::close_requested). The
// games' loops look at it where they look for the close button.
bool over();
// Whether the kept run is being written, whole so far.
bool keeping();
// Writes the steps taken so far into the recording now, rather than with
// what comes next.
void flush();
// In a replay in a window with a first step to show: whether the steps
// before it are still being replayed, as fast as they go and not shown.
bool unseen();
// The steps that the game has taken so far (the step being taken, from
// within one).
int steps_taken();
bool replaying();
// --replay --fast: no window, no timer, no mouse and no keyboard.
bool headless();

// The keys that the game acts on, of those above; none unless said.
void acts_on_keys(int keys);
// The game's steps per second, the pace of a replay in a window.
void steps_per_second(int rate);
// The seed of the game's random numbers: `fresh` (the time, say), kept in a
// recording; in a replay, the recorded one.
unsigned seed(unsigned fresh);
// The colour depth to draw at: `wanted`, kept in a recording; in a replay,
// the recorded one.
int colour_depth(int wanted);

// The player as the game reads it: as the library has it now where nothing
// is recorded or replayed; otherwise as step() or look() took it.
const Input& player();

// At the start of every step of the game, before it reads the player.
void step();
// Where the game reads the player outside a step: a screen that waits for
// the player, or a picture that follows the pointer between steps.
void look();
// What the game drew, 640x480, about to be shown (from window::show()),
// and the rows that may differ from the picture before (empty: any may).
void picture(BITMAP* drawn, const std::vector<unsigned char>& changed = {});

// From a tick-paced loop, at the top of every pass: in a replay, the steps
// of this pass go into `ticks` (the timer's ticks are not counted, see
// timer_counts()). Nothing otherwise.
void feed(std::atomic<int>& ticks);
// Whether the game's timer callback counts its ticks: not in a replay.
bool timer_counts();
// The clock that a loop's stops are measured on: in a replay the
// recording's own, on which the game never stops.
std::chrono::steady_clock::time_point now();

// For a loop's wait, in a replay: whether what comes next in the recording
// is due (at once with --fast; at the game's pace in a window); true once
// the replay is over, so that the loop goes on to see over().
bool due();
// How long until due() may hold, in milliseconds.
int due_in_ms();

// At the game's end: the recording closed with its last line; a replay
// checked to its end (the hall of fame's held there two seconds). The
// status to end with: `status`; how a replay went is its outcome, for
// whoever made it.
int finish(int status);

// What a game undoes at the end of its run (its bitmaps, its timer),
// however it returns.
class AtEnd {
public:
    explicit AtEnd(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~AtEnd() { undo_(); }
    AtEnd(const AtEnd&) = delete;
    AtEnd& operator=(const AtEnd&) = delete;

private:
    std::function<void()> undo_;
};

// The digest of a 640x480 picture, made as `how` says, of its pixels in
// the library's usual layout for their depth.
std::uint64_t digest(BITMAP* picture, record_file::Digests how);
// The digest made of its rows, given their fingerprints of the picture
// before (`rows`, as the last call left them; empty where unknown) and
// which rows may have changed since (`changed`, nonzero, a row each; empty
// where any may): only those are read. `rows` then holds the picture's own.
std::uint64_t digest_of_rows(BITMAP* picture, std::vector<XXH128_hash_t>& rows,
                             const std::vector<unsigned char>& changed);
// Whether pictures of `depth` lie in memory in that usual layout: their
// rows' fingerprints are then those of the rows as they lie, as a window
// takes them.
bool in_usual_layout(int depth);

}  // namespace recording
