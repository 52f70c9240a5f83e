/*
 * Plays a recorded game back against the running game. A Replay is made by read_file or read_text;
 * the game's loop then calls step and look for the player's input, picture for each frame it
 * draws, and due, due_in_ms and steps_due to keep pace, ending with finish or close. A cursor
 * walks the recording's events, and run_done_ counts the steps already taken of the run at the
 * cursor; next() passes runs that are used up. The first call of end() fixes the outcome, and
 * later calls leave it as it is. The hall-of-fame hold (held_since_) and the window's clock
 * (clock_at_) are shared by holding, next_due, due and due_in_ms.
 */
#include "replay.h"

#include "files.h"
#include "settings.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace replay {

using record_file::Event;

std::variant<Replay, std::string> Replay::read_file(const std::string& game, const std::string& path,
                                                    Options options) {
    std::string text;
    std::string why;
    // A failed read leaves its reason in errno. A text longer than record_file::max_file_bytes is
    // refused, with the limit given in MiB by shifting the byte count right by 20.
    if (!files::read_bounded(path, record_file::max_file_bytes, text, true))
        why = std::strerror(errno);
    else if (text.size() > record_file::max_file_bytes)
        why = "it is larger than a recording can be (" + std::to_string(record_file::max_file_bytes >> 20) + " MiB)";
    if (!why.empty()) return game + ": cannot replay " + settings::printable(path) + ": " + why + "\n";
    return read_text(game, text, path, std::move(options));
}

std::variant<Replay, std::string> Replay::read_text(const std::string& game, std::string_view text,
                                                    const std::string& name, Options options) {
    Replay r(std::move(options));
    try {
        // record_file::read checks the whole text and throws a Refusal naming the first line that
        // is wrong, so nothing of a refused text is kept.
        r.read_ = record_file::read(text, game);
    } catch (const record_file::Refusal& refusal) {
        return game + ": cannot replay " + settings::printable(name) + ": line " + std::to_string(refusal.line) +
               " " + refusal.what + "\n";
    }
    // Set here so that the outcome reports the recording's length even when the replay ends early.
    r.outcome_.total_steps = r.read_.total_steps;
    return r;
}

const Event* Replay::next() {
    const auto& events = read_.events;
    // A run of steps is passed once all `count` of its steps are taken, and a run of zero steps is
    // passed at once. Pictures, inputs and the end are never passed here: step, look and picture
    // move the cursor past them themselves.
    while (cursor_ < events.size() && events[cursor_].kind == Event::steps && run_done_ >= events[cursor_].count) {
        ++cursor_;
        run_done_ = 0;
    }
    return cursor_ < events.size() ? &events[cursor_] : nullptr;
}

std::string Replay::what_comes(const Event* e) const {
    if (!e) return "its end";
    switch (e->kind) {
        case Event::steps: return "a step";
        case Event::input: return "input outside a step";
        case Event::picture: return "a picture";
        case Event::end: return "its end";
    }
    return "?";
}

void Replay::end(Outcome::Kind kind) {
    // Only the first ending counts. A close() after a difference changes neither the kind nor the
    // step.
    if (over()) return;
    outcome_.kind = kind;
    outcome_.step = steps_;
}

void Replay::close() { end(Outcome::closed); }

// At the end of the recording.
void Replay::at_end() {
    if (options_.hold_after > 0) {
        end(Outcome::left);
    } else if (read_.cut) {
        end(Outcome::cut);
        // A cut recording reports the step where it was cut, its total, rather than the step the
        // game reached.
        outcome_.step = read_.total_steps;
    } else {
        end(Outcome::matched);
    }
}

void Replay::differs(const std::string& why, BITMAP* drawn) {
    if (over()) return;
    end(Outcome::differs);
    outcome_.why = why;
    if (drawn) {
        // The picture is copied because `drawn` stays the game's. If the bitmap cannot be made,
        // the outcome has no picture.
        outcome_.replayed.reset(create_bitmap_ex(bitmap_color_depth(drawn), drawn->w, drawn->h));
        if (outcome_.replayed) blit(drawn, outcome_.replayed.get(), 0, 0, 0, 0, drawn->w, drawn->h);
    }
}

// The hall of fame's: whether the game has taken its last step, the replay
// then held on its last picture until two seconds after it, or until left;
// over once either has come.
bool Replay::holding() {
    if (over()) return false;
    if (options_.leave && options_.leave()) {
        end(Outcome::left);
        return false;
    }
    // Until step `hold_after` there is nothing to hold. Example: with hold_after 500, the first
    // call after step 500 at time T starts the hold, holding() is true until T+2s, and the call
    // after that ends the replay as left.
    if (options_.hold_after <= 0 || steps_ < options_.hold_after) return false;
    const auto now = Clock::now();
    if (!held_since_) held_since_ = now;
    if (now - *held_since_ < std::chrono::seconds(2)) return true;
    end(Outcome::left);
    return false;
}

void Replay::step(Input& in) {
    if (over()) return;
    // The cap is checked before the step is counted. With max_steps 1000 the game takes steps 1 to
    // 1000, and the call for step 1001 ends the replay.
    if (options_.max_steps > 0 && steps_ >= options_.max_steps) return end(Outcome::capped);
    if (options_.leave && options_.leave()) return end(Outcome::left);
    const Event* e = next();
    // A lenient replay goes on with the recording's next steps, taking what
    // comes before them as it comes.
    while (options_.lenient && e && (e->kind == Event::picture || e->kind == Event::input)) {
        // The input found here stays in `in` for this step, unless the run's first step brings
        // input of its own.
        if (e->kind == Event::input) in = e->in;
        ++cursor_;
        e = next();
    }
    if (!e || e->kind == Event::end) return at_end();
    if (e->kind != Event::steps)
        return differs("the game took step " + std::to_string(steps_ + 1) + " where the recording has " +
                       what_comes(e) + " (line " + std::to_string(e->line) + ")");
    // Only the first step of a run takes the run's input. For a run of 4 with input, `in` is set
    // on its first step and left as the caller passes it on steps 2 to 4.
    if (run_done_ == 0 && e->has_input) in = e->in;
    ++run_done_;
    ++steps_;
}

void Replay::look(Input& in) {
    if (over() || holding()) return;
    // Where the next event is not input, `in` stays as the caller has it and the cursor does not
    // move.
    if (const Event* e = next(); e && e->kind == Event::input) {
        in = e->in;
        ++cursor_;
    }
}

void Replay::picture(std::uint64_t digest, BITMAP* drawn) {
    if (over()) return;
    const Event* e = next();
    if (!e || e->kind == Event::end) {
        // The hall's replay holds the picture that the game shows at its end.
        if (!holding()) at_end();
        return;
    }
    if (e->kind != Event::picture) {
        // A lenient replay ignores a picture that comes where the recording has something else,
        // without moving the cursor.
        if (!options_.lenient)
            differs("the game drew a picture where the recording has " + what_comes(e) + " (line " +
                        std::to_string(e->line) + ")",
                    drawn);
        return;
    }
    if (e->digest != digest) {
        if (options_.lenient) {
            // The mismatched picture event is used up and counted, and the recording goes on from
            // the event after it.
            ++cursor_;
            ++outcome_.pictures_differing;
            return;
        }
        return differs("the picture's digest is " + record_file::hex(digest) + ", the recording's " +
                           record_file::hex(e->digest) + " (line " + std::to_string(e->line) + ")",
                       drawn);
    }
    ++cursor_;
    ++outcome_.pictures_matched;
    Picture& kept = outcome_.last_matched;
    // The kept copy is remade only when there is none or the color depth changed; otherwise each
    // match is blitted into the same bitmap.
    if (!kept || bitmap_color_depth(kept.get()) != bitmap_color_depth(drawn))
        kept.reset(create_bitmap_ex(bitmap_color_depth(drawn), drawn->w, drawn->h));
    if (kept) blit(drawn, kept.get(), 0, 0, 0, 0, drawn->w, drawn->h);
    outcome_.last_matched_step = steps_;
}

int Replay::steps_left_in_run() {
    // Called first so that a used-up run at the cursor is passed, and run_done_ reset, before
    // summing.
    next();
    int n = 0;
    // Sums the consecutive runs of steps from the cursor. With runs of 5 and 3, and 2 taken of the
    // first, this gives 3 + 3 = 6. If the cursor stands on any other event, it gives 0.
    for (std::size_t i = cursor_; i < read_.events.size() && read_.events[i].kind == Event::steps; ++i)
        n += read_.events[i].count - (i == cursor_ ? run_done_ : 0);
    return n;
}

int Replay::steps_due() { return over() || holding() ? 0 : steps_left_in_run(); }

Clock::time_point Replay::now() const {
    // Steps taken over the rate: 45 steps at 30 per second is 1.5 s after the clock's epoch.
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(steps_) / rate_)));
}

// When what comes next is due, in a window; the time it advances the
// replay's clock to.
Clock::time_point Replay::next_due() {
    if (held_since_) return *held_since_ + std::chrono::seconds(2);
    const Event* e = next();
    if (!e) return clock_at_;
    // An input is due its recorded wait_ms after the clock. A run of steps is due when all its
    // remaining steps would have been taken: 6 left at 30 per second gives clock_at_ + 200 ms.
    if (e->kind == Event::input) return clock_at_ + std::chrono::milliseconds(e->wait_ms);
    if (e->kind != Event::steps) return clock_at_;
    return clock_at_ + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(static_cast<double>(steps_left_in_run()) / rate_));
}

bool Replay::due() {
    if (holding()) return false;
    if (over()) return true;
    const Event* e = next();
    if (!e || e->kind == Event::end) {
        at_end();
        return true;
    }
    const auto now = Clock::now();
    // The clock starts at the first call, so time before the first pass is not counted as lag.
    if (!clock_started_) {
        clock_at_ = now;
        clock_started_ = true;
    }
    if (unseen()) {
        // Not shown yet: as fast as it goes, the clock kept at now for what
        // is shown after.
        clock_at_ = now;
    } else if (!options_.fast) {
        const auto when = next_due();
        // If `when` lies 1 s in the past, the clock moves to now minus 250 ms, so at most a
        // quarter second is caught up at once.
        if (now < when) return false;
        // A replay held up (a busy machine, a switch of the window) goes on
        // from now, instead of rushing through what it missed.
        clock_at_ = std::max(when, now - std::chrono::milliseconds(250));
    }
    // A pass in which the game took nothing of the recording: it will not.
    if (cursor_ == due_cursor_ && steps_ == due_steps_) {
        differs("the recording has " + what_comes(e) + " (line " + std::to_string(e->line) +
                ") that the game does not come to");
        return true;
    }
    // The starting values SIZE_MAX and -1 keep the first pass from looking stalled; each later
    // pass is compared with where the last one left off.
    due_cursor_ = cursor_;
    due_steps_ = steps_;
    return true;
}

int Replay::due_in_ms() {
    if (over()) return 0;
    // With nothing to wait for (fast, before `from`, or before the clock starts) the wait is 0 ms.
    // A hold is waited out in every case.
    if (!held_since_ && (options_.fast || unseen() || !clock_started_)) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_due() - Clock::now()).count();
    // Rounded up so that due() is not asked before its moment, then kept between 0 and 1000 ms.
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

void Replay::finish() {
    if (over() || holding()) return;
    // Anything left but the end (a step, an input or a picture the game never came to) makes the
    // replay differ.
    if (const Event* e = next(); e && e->kind != Event::end)
        return differs("the game ended where the recording has " + what_comes(e) + " (line " +
                       std::to_string(e->line) + ")");
    at_end();
}

}  // namespace replay
