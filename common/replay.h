// A recorded game played back: a value made from a file and how it is to be
// shown. It hands the game, step by step, what the player did, checks every
// picture against its digest, tells a replay in a window when what comes
// next is due, and at its end says how it went (Outcome) to whoever made
// it: the program prints its line, the hall of fame shows its table again,
// the fuzzer goes on. It never ends the program itself. The file's lines
// are record_file's; the game reads them through recording.h.
// Compiled into each program on its own.
#pragma once

#include "record_file.h"

#include <allegro.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace replay {

using Clock = std::chrono::steady_clock;
using record_file::Input;

// How a replay is played.
struct Options {
    int from = 1;       // in a window: shown from this step; the steps before it as fast as they go
    bool fast = false;  // --fast: no window, no waiting
    // The hall of fame: the replay ends two seconds after the game took its
    // step `hold_after` (nothing more of the recording is played meanwhile,
    // its last picture stays), or where `leave` says so (Escape); 0: none.
    int hold_after = 0;
    std::function<bool()> leave;
    // A fuzzer's: at most this many steps (0: no limit); a picture whose
    // digest differs does not end the replay, nor does a picture or an
    // input that comes elsewhere than the recording has it (the game goes
    // on, fed by what comes next), so that strange files drive the game far.
    int max_steps = 0;
    bool lenient = false;
};

// A 640x480 picture of the game's, kept.
struct BitmapFree {
    void operator()(BITMAP* b) const { destroy_bitmap(b); }
};
using Picture = std::unique_ptr<BITMAP, BitmapFree>;

// How a replay went.
struct Outcome {
    enum Kind {
        going,    // not ended yet (or the game never started)
        matched,  // to the recording's end, every picture as it has it
        cut,      // to the end of a recording cut short at `step`
        closed,   // the window closed at `step`
        left,     // the hall of fame's: at the game's end, or on Escape
        capped,   // a fuzzer's: its limit of steps reached
        differs,  // at `step`: `why`
    } kind = going;
    int step = 0;
    int pictures_matched = 0;
    int total_steps = 0;     // in the recording
    int pictures_differing = 0;  // a lenient replay's
    std::string why;         // differs: what differed, one line
    Picture replayed;        // differs: the picture that differed, where one did
    Picture last_matched;    // differs: the last picture that matched, where one did
    int last_matched_step = 0;
};

class Replay {
public:
    // The recording of the game `game` in the file `path`, read whole and
    // checked; or the line (with its newline) that refuses it, naming the
    // file and what is wrong.
    static std::variant<Replay, std::string> read_file(const std::string& game, const std::string& path,
                                                       Options options);
    // The same, of a recording's text, `name` naming it in the refusal.
    static std::variant<Replay, std::string> read_text(const std::string& game, std::string_view text,
                                                       const std::string& name, Options options);

    const Options& options() const { return options_; }
    bool seeded() const { return read_.seeded; }
    unsigned seed() const { return read_.seed; }
    int depth() const { return read_.depth; }
    record_file::Digests digests() const { return read_.digests; }
    // The game's steps per second: the pace of a replay in a window.
    void steps_per_second(int rate) { rate_ = rate > 0 ? rate : 1; }

    // The steps taken so far (the step being taken, from within one).
    int steps() const { return steps_; }
    // In a window with `from`: whether the steps before it are still being
    // replayed, not shown.
    bool unseen() const { return !options_.fast && steps_ < options_.from - 1; }
    // Whether the step being taken comes before `from`: its sounds are not
    // heard (the last of them leaves the first picture shown, but is not
    // played in it).
    bool before_from() const { return steps_ < options_.from; }
    bool over() const { return outcome_.kind != Outcome::going; }
    const Outcome& outcome() const { return outcome_; }
    // The window closed: the replay ends here.
    void close();

    // The game takes a step: `in` as the recording has it for that step.
    void step(Input& in);
    // The game reads the player outside a step: `in` as the recording has it.
    void look(Input& in);
    // The game drew `drawn`, whose digest is `digest`.
    void picture(std::uint64_t digest, BITMAP* drawn);
    // The steps that the recording takes next, for a tick-paced loop.
    int steps_due();
    // For a loop's wait: whether what comes next is due (at once with
    // --fast; at the game's pace in a window); true once over, so that the
    // loop goes on to its end.
    bool due();
    // How long until due() may hold, in milliseconds.
    int due_in_ms();
    // The clock of the game's stops: the recording's own.
    Clock::time_point now() const;
    // The game's run has ended.
    void finish();

private:
    explicit Replay(Options options) : options_(std::move(options)) {}
    const record_file::Event* next();
    std::string what_comes(const record_file::Event* e) const;
    void end(Outcome::Kind kind);
    void at_end();
    void differs(const std::string& why, BITMAP* drawn = nullptr);
    bool holding();
    // The steps of the run of steps that comes next, those taken of it left out.
    int steps_left_in_run();
    Clock::time_point next_due();

    Options options_;
    record_file::Read read_;
    int rate_ = 30;
    std::size_t cursor_ = 0;
    int run_done_ = 0;  // of the steps of the event at the cursor
    int steps_ = 0;
    Outcome outcome_;
    Clock::time_point clock_at_;  // where a replay in a window stands
    bool clock_started_ = false;
    std::size_t due_cursor_ = SIZE_MAX;  // where due() last let the game go on
    int due_steps_ = -1;
    std::optional<Clock::time_point> held_since_;  // the hall's: when the game took its last step
};

}  // namespace replay
