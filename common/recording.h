// A game as a file. With --record FILE a game plays as always and writes,
// as it goes, everything that decides it: its seed, what every step read
// from the player, and a digest of every picture it showed. With --replay
// FILE it plays the file back, the player's own input left aside, and
// checks every picture against its digest; --fast does that with no window
// and no waiting. The games read the player here and nowhere else, and hand
// over every picture they draw (window::show()); their rules never learn
// whether a person or a file plays them. The format is in the README and
// in record_file.h, which writes and reads its lines.
// Compiled into each program on its own.
#pragma once

#include "record_file.h"
#include "settings.h"

#include <allegro.h>
#include <xxhash.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Before the library starts (start::prepare()): takes --record, --replay
// and --fast. A file to replay is read whole and checked here; a file to
// record into is checked for being writable (and left as it is until the
// window is open). -1 to go on; 2 after one line on stderr naming the file
// and what is wrong.
int prepare(const char* game, const settings::Command& command);

bool recording();
// Every run that is played, not replayed, is also written as it goes into
// `file`, a new file: the run kept among the player's best games. From
// before the window opens; nothing where the run is a replay.
void keep(const std::string& file);
// Whether the kept run is being written, whole so far.
bool keeping();
// Writes the steps taken so far into the recording now, rather than with
// what comes next.
void flush();
// In a replay in a window with --from STEP: whether the steps before STEP
// are still being replayed, as fast as they go and not shown.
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
// is due (at once with --fast; at the game's pace in a window). At the end
// of the recording, or when the window's close button was pressed, the
// program ends here, saying how the replay went.
bool due();
// How long until due() may hold, in milliseconds.
int due_in_ms();

// At the game's end: the recording closed with its last line; a replay says
// how it went. The status to end with: `status`, or 1 for a replay that
// differs.
int finish(int status);

// For a fuzzer, which replays file after file in one process: from now on
// every replay (each prepare() starts one afresh) takes at most `max_steps`
// steps; a picture whose digest differs does not end it, nor does a picture
// or an input that comes elsewhere than the recording has it (the game goes
// on, fed by what the recording holds next, so that strange files drive the
// games far); nothing is printed or saved; and where the program would end
// (the recording's end, a replay gone astray, the limit of steps) Ended is
// thrown with the status instead.
struct Ended {
    int status;
    int differing;  // pictures whose digests differed
};
void for_fuzzing(int max_steps);

// For the hall of fame, which plays a kept game back in the program's own
// window and then shows its table again: the next replay (the game's run()
// with --replay, prepared afresh) ends where its game ended, two seconds
// after step `last_step`, or on Escape, and where it would end the
// program (the recording's end, a picture that differs, the close button)
// Ended is thrown instead, with nothing printed. out_of_hall() after it:
// nothing replayed until the next.
void in_hall(int last_step);
void out_of_hall();

// What a game undoes at the end of its run (its bitmaps, its timer), done
// where the run ends by Ended too.
class AtEnd {
public:
    explicit AtEnd(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~AtEnd() { undo_(); }
    AtEnd(const AtEnd&) = delete;
    AtEnd& operator=(const AtEnd&) = delete;

private:
    std::function<void()> undo_;
};
// The line that refused the last file to replay, as the program says it
// (printed only where not fuzzing); "" where none was refused.
const std::string& refused();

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
