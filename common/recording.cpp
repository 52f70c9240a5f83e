#include "recording.h"

#include "desktop.h"
#include "files.h"
#include "pace.h"
#include "pngwrite.h"
#include "record_file.h"
#include "scores.h"
#include "window.h"

#include <allegro.h>
#include <xxhash.h>
#ifdef ARCADE_XXHASH_DISPATCH
// The library's own choice, as the program starts, of the widest vector
// instructions this processor has.
#include <xxh_x86dispatch.h>
#endif

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace recording {

namespace {

using record_file::Event;

using Clock = std::chrono::steady_clock;

enum class Mode { off, record, replay, fast };
Mode mode = Mode::off;
std::string game = "game";
std::string path;
int keys_acted_on = 0;
int show_from = 1;  // a replay in a window is shown from this step
int rate = 30;
unsigned seed_value = 0;
bool seeded = false;
// A fuzzer's replays (for_fuzzing()): at most this many steps each.
bool fuzzing = false;
int fuzz_max_steps = 0;
std::string refusal;  // the line that refused the file to replay
// A replay of the hall of fame (in_hall()): it ends where its game ended, a
// little after step `hall_last`; 0 where the replay is not one.
int hall_last = 0;
bool hall_replay = false;
std::optional<std::chrono::steady_clock::time_point> hall_game_over;  // when it came to hall_last

// How the pictures' digests of the file to replay are made, as it says.
record_file::Digests digests = record_file::Digests::rows;
// The fingerprints of the rows of the last picture that picture() took, for
// a digest of its rows; empty where there is none, or it was not taken so.
std::vector<XXH128_hash_t> last_rows;

Input current;  // as step() or look() took it, or as the file gives it
Input live;     // player() where nothing is recorded or replayed
int steps = 0;  // the steps taken so far

// The player as the library has it now. A recording keeps only the keys
// that the game acts on.
Input sample() {
    Input in;
    in.x = window::pointer_x();
    in.y = window::pointer_y();
    in.buttons = mouse_b;
    if (key[KEY_ESC]) in.keys |= key_escape;
    if (mode == Mode::record) in.keys &= keys_acted_on;
    return in;
}

// ---------------------------------------------------------------- recording

// Where a recording goes: the file of --record, and the run kept among the
// player's best games (keep()). Each is written on its own: one that cannot
// be written further is left, the other goes on.
struct Out {
    std::string path;
    int fd = -1;
    bool stopped = false;  // it could not be written further
    bool quiet = false;    // the kept run: where it stops, its games are entered with no recording
    int lines = 0;
};
Out outs[2];
bool started = false;  // the header is written
Input written;         // the player as the file has it so far
// Steps that read the player as before, not in the file yet: written as one
// line when something else comes. Read by the signal handler too.
std::atomic<int> run_first{0}, run_last{0};
// The line of a step that read the player anew, after the run of steps
// before it if any, not in the files yet: it goes with the line that comes
// next (mostly its picture's), in the same call, one write to the file a
// step and not two. Read by the signal handler too, which writes it before
// the steps that came after it.
char held_line[96];
std::atomic<int> held_size{0};
Clock::time_point last_event;

void stop_writing(Out& out, const std::string& why) {
    if (out.stopped) return;
    out.stopped = true;
    if (out.quiet) return;
    std::fprintf(stderr, "%s: the recording in %s stopped at step %d: %s\n", game.c_str(),
                 settings::printable(out.path).c_str(), steps, why.c_str());
}

// Writes whole lines in one call each: a file cut anywhere holds whole
// lines and at most one half line, its last.
bool put_raw(int to, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(to, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A signal ends the program at once, as always; the files first get their
// pending steps and their last line, so that they read as finished.
void on_signal(int signal_number) {
    const int saved = errno;
    char line[40];
    const int held = held_size.exchange(0);
    const int first = run_first.exchange(0);
    const std::size_t size = first != 0 ? record_file::run_line(line, first, run_last) : 0;
    for (const Out& out : outs)
        if (out.fd >= 0 && !out.stopped) {
            if (held > 0) put_raw(out.fd, held_line, static_cast<std::size_t>(held));
            if (size > 0) put_raw(out.fd, line, size);
            put_raw(out.fd, record_file::end_line, std::strlen(record_file::end_line));
        }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    errno = saved;
}

void open_file() {
    if (started) return;
    started = true;
    const std::string text = record_file::header(game, seeded ? std::optional(seed_value) : std::nullopt, get_color_depth());
    for (Out& out : outs) {
        if (out.path.empty()) continue;
        // The kept run is a new file of its own, which nobody else writes.
        const int flags = out.quiet ? O_EXCL : O_TRUNC;
        out.fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | flags, 0644);
        if (out.fd < 0) {
            stop_writing(out, std::strerror(errno));
            continue;
        }
        if (out.quiet) scores::hold(out.fd);
        if (!put_raw(out.fd, text.data(), text.size())) stop_writing(out, std::strerror(errno));
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
    last_event = Clock::now();
}

void put(const std::string& line) {
    open_file();
    std::string with_held;
    if (const int held = held_size.exchange(0); held > 0) {
        with_held.reserve(static_cast<std::size_t>(held) + line.size());
        with_held.append(held_line, static_cast<std::size_t>(held)).append(line);
    }
    const std::string& text = with_held.empty() ? line : with_held;
    if (text.empty()) return;
    for (Out& out : outs) {
        if (out.fd < 0 || out.stopped) continue;
        if (!put_raw(out.fd, text.data(), text.size())) {
            stop_writing(out, std::strerror(errno));
            continue;
        }
        // A file removed from its folder takes whatever is written and
        // keeps none of it.
        struct stat st {};
        if (++out.lines % 256 == 0 && fstat(out.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
            stop_writing(out, "the file was removed");
    }
}

// `lines` go with the next ones put(); any held before go now.
void hold(const std::string& lines) {
    if (held_size > 0) put(std::string());
    if (lines.size() > sizeof held_line) {
        put(lines);
        return;
    }
    open_file();
    std::memcpy(held_line, lines.data(), lines.size());
    held_size = static_cast<int>(lines.size());
}

// The line of the steps that read the player as before, where there are
// some: they are then in no line but this one.
std::string run_taken() {
    const int first = run_first.exchange(0);
    if (first == 0) return {};
    char line[40];
    return {line, record_file::run_line(line, first, run_last)};
}

void record_step() {
    current = sample();
    ++steps;
    last_event = Clock::now();
    if (current == written) {
        if (run_first == 0) run_first = steps;
        run_last = steps;
        return;
    }
    hold(run_taken() + record_file::step_line(steps, current));
    written = current;
}

void record_look() {
    current = sample();
    if (current == written) return;
    std::string lines = run_taken();
    const auto now = Clock::now();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_event).count();
    last_event = now;
    put(lines + record_file::input_line(current, std::clamp<long long>(waited, 0, 3600000)));
    written = current;
}

// ----------------------------------------------------------------- replaying

std::vector<Event> events;
std::size_t cursor = 0;
int run_done = 0;     // of the steps of events[cursor]
int total_steps = 0;  // in the file
bool cut = true;      // no last line: the file was cut
int matched = 0;
int differing = 0;  // a fuzzer's replay goes on past those
Clock::time_point clock_at;  // where a replay in a window stands
bool clock_started = false;
std::size_t due_cursor = SIZE_MAX;  // where due() last let the game go on
int due_steps = -1;
BITMAP* last_matched = nullptr;
int last_matched_step = 0;
int recorded_depth = 32;

const Event* next() {
    while (cursor < events.size() && events[cursor].kind == Event::steps && run_done >= events[cursor].count) {
        ++cursor;
        run_done = 0;
    }
    return cursor < events.size() ? &events[cursor] : nullptr;
}

std::string what_comes(const Event* e) {
    if (!e) return "its end";
    switch (e->kind) {
        case Event::steps: return "a step";
        case Event::input: return "input outside a step";
        case Event::picture: return "a picture";
        case Event::end: return "its end";
    }
    return "?";
}

[[noreturn]] void conclude(int status, const std::string& how) {
    if (fuzzing || hall_replay) throw Ended{status, differing};
    std::printf("replay matched %d pictures of %d steps%s\n", matched, total_steps, how.c_str());
    std::fflush(stdout);
    std::exit(status);
}

// At the end of the file, or closed: how the replay went.
[[noreturn]] void at_end() {
    if (desktop::close_requested) conclude(0, ", closed at step " + std::to_string(steps));
    conclude(0, cut ? ", cut short at step " + std::to_string(total_steps) : "");
}

// A replay of the hall of fame ends on Escape, and two seconds after the
// last step of its game (what the game showed at its end).
void leave_hall_replay_where_over() {
    // The keys pressed, however short (the games themselves read none of
    // them this way).
    while (keyboard_driver && keypressed())
        if ((readkey() >> 8) == KEY_ESC) conclude(0, "");
    if (hall_last <= 0 || steps < hall_last) return;
    const auto now = Clock::now();
    if (!hall_game_over) hall_game_over = now;
    if (now - *hall_game_over >= std::chrono::seconds(2)) conclude(0, "");
}

std::string folder_for_pictures() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

std::string save(BITMAP* b, int at_step, const char* what) {
    std::string base = path.substr(path.rfind('/') + 1);
    const std::string file = folder_for_pictures() + "/" + base + "-step-" + std::to_string(at_step) + "-" + what +
                             ".png";
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(b->w) * b->h * 3);
    const int depth = bitmap_color_depth(b);
    std::size_t i = 0;
    for (int y = 0; y < b->h; ++y)
        for (int x = 0; x < b->w; ++x) {
            const int c = getpixel(b, x, y);
            rgb[i++] = static_cast<std::uint8_t>(getr_depth(depth, c));
            rgb[i++] = static_cast<std::uint8_t>(getg_depth(depth, c));
            rgb[i++] = static_cast<std::uint8_t>(getb_depth(depth, c));
        }
    try {
        pngwrite::write(file, b->w, b->h, rgb);
    } catch (const std::exception& e) {
        return std::string("(not saved: ") + e.what() + ")";
    }
    return file;
}

[[noreturn]] void differs(const std::string& why, BITMAP* drawn = nullptr) {
    if (fuzzing || hall_replay) throw Ended{1, differing};
    std::printf("replay differs at step %d\n", steps);
    if (drawn) std::printf("the picture replayed at step %d: %s\n", steps, save(drawn, steps, "replayed").c_str());
    if (last_matched)
        std::printf("the last picture that matched, at step %d: %s\n", last_matched_step,
                    save(last_matched, last_matched_step, "matched").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", game.c_str(), why.c_str());
    std::exit(1);
}

bool replay_mode() { return mode == Mode::replay || mode == Mode::fast; }

// Reads the file at `file` whole, up to its limit; the reason where it
// cannot.
std::string read_whole(const std::string& file, std::string& text) {
    if (!files::read_bounded(file, max_file_bytes, text, true)) return std::strerror(errno);
    if (text.size() > max_file_bytes)
        return "it is larger than a recording can be (" + std::to_string(max_file_bytes >> 20) + " MiB)";
    return "";
}

// Everything of a replay, as a program starts with it.
void start_afresh() {
    mode = Mode::off;
    keys_acted_on = 0;
    seed_value = 0;
    seeded = false;
    current = live = Input{};
    steps = 0;
    events.clear();
    cursor = 0;
    run_done = 0;
    total_steps = 0;
    cut = true;
    matched = 0;
    differing = 0;
    clock_started = false;
    due_cursor = SIZE_MAX;
    due_steps = -1;
    if (last_matched) destroy_bitmap(last_matched);
    last_matched = nullptr;
    last_matched_step = 0;
    recorded_depth = 32;
    digests = record_file::Digests::rows;
    last_rows.clear();
}

// Whether `path` can be written, leaving it as it is (and not making it).
std::string cannot_write(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        const int f = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (f < 0) return std::strerror(errno);
        close(f);
        return "";
    }
    if (errno != ENOENT) return std::strerror(errno);
    const auto slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int f = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (f >= 0) {
        close(f);
        return "";
    }
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == EISDIR)
        return access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
    return std::strerror(errno == ENOENT ? ENOENT : errno);
}

// What the window hands over of every picture (window::show()): whether it
// is to be shown, and the rows' fingerprints where the window can take them
// for its own.
window::Taken take_picture(BITMAP* drawn, const std::vector<unsigned char>& changed) {
    picture(drawn, changed);
    return {!unseen(), in_usual_layout(bitmap_color_depth(drawn)) ? &last_rows : nullptr};
}

}  // namespace

int prepare(const char* name, const settings::Command& command) {
    if (fuzzing || hall_replay) start_afresh();
    refusal.clear();
    game = name;
    last_event = Clock::now();
    if (!command.record.empty()) {
        path = outs[0].path = command.record;
        if (const std::string why = cannot_write(path); !why.empty()) {
            std::fprintf(stderr, "%s: cannot record into %s: %s\n", name, settings::printable(path).c_str(),
                         why.c_str());
            return 2;
        }
        mode = Mode::record;
    } else if (!command.replay.empty()) {
        path = command.replay;
        std::string text;
        std::string why = read_whole(path, text);
        if (why.empty()) {
            try {
                record_file::Read r = record_file::read(text, game);
                if (r.seeded) {
                    seed_value = r.seed;
                    seeded = true;
                }
                recorded_depth = r.depth;
                digests = r.digests;
                events = std::move(r.events);
                total_steps = r.total_steps;
                cut = r.cut;
            } catch (const record_file::Refusal& r) {
                why = "line " + std::to_string(r.line) + " " + r.what;
            }
        }
        if (!why.empty()) {
            refusal = std::string(name) + ": cannot replay " + settings::printable(path) + ": " + why + "\n";
            if (!fuzzing) std::fputs(refusal.c_str(), stderr);
            return 2;
        }
        mode = command.fast ? Mode::fast : Mode::replay;
        show_from = command.from;
    }
    // What a recording or a replay changes of the rooms below it: every
    // picture comes here first; a replay sets the loops' pace, and closing
    // its window ends it, in every game; with no display, the library starts
    // with none and the game draws on its picture alone (window::open()).
    window::hand_pictures_to(take_picture);
    static const pace::Replay in_window{due, due_in_ms, false}, without_display{due, due_in_ms, true};
    pace::paced_by(mode == Mode::fast ? &without_display : mode == Mode::replay ? &in_window : nullptr);
    if (replay_mode()) desktop::end_on_close_button();
    if (mode == Mode::fast) desktop::without_display();
    return -1;
}

bool recording() { return mode == Mode::record; }

void keep(const std::string& file) {
    if (replay_mode() || fuzzing) return;
    outs[1].path = file;
    outs[1].quiet = true;
    mode = Mode::record;
}

bool keeping() { return !outs[1].path.empty() && !outs[1].stopped; }

void flush() {
    if (mode == Mode::record) put(run_taken());
}

bool unseen() { return mode == Mode::replay && steps < show_from - 1; }

int steps_taken() { return steps; }
bool replaying() { return replay_mode(); }
bool headless() { return mode == Mode::fast; }

void acts_on_keys(int keys) { keys_acted_on = keys; }
void steps_per_second(int r) { rate = r > 0 ? r : 1; }

unsigned seed(unsigned fresh) {
    if (replay_mode()) return seed_value;
    seed_value = fresh;
    seeded = true;
    return fresh;
}

int colour_depth(int wanted) { return replay_mode() ? recorded_depth : wanted; }

const Input& player() {
    if (mode == Mode::off) {
        live = sample();
        return live;
    }
    return current;
}

void step() {
    if (mode == Mode::off) return;
    if (mode == Mode::record) {
        record_step();
        return;
    }
    if (desktop::close_requested) at_end();
    if (fuzzing && steps >= fuzz_max_steps) throw Ended{0, differing};
    if (hall_replay) leave_hall_replay_where_over();
    const Event* e = next();
    // A fuzzer's replay goes on with the recording's next steps, taking
    // what comes before them as it comes.
    while (fuzzing && e && (e->kind == Event::picture || e->kind == Event::input)) {
        if (e->kind == Event::input) current = e->in;
        ++cursor;
        e = next();
    }
    if (!e || e->kind == Event::end) at_end();
    if (e->kind != Event::steps)
        differs("the game took step " + std::to_string(steps + 1) + " where the recording has " + what_comes(e) +
                " (line " + std::to_string(e->line) + ")");
    if (run_done == 0 && e->has_input) current = e->in;
    ++run_done;
    ++steps;
}

void look() {
    if (mode == Mode::off) return;
    if (mode == Mode::record) {
        record_look();
        return;
    }
    if (const Event* e = next(); e && e->kind == Event::input) {
        current = e->in;
        ++cursor;
    }
}

void picture(BITMAP* drawn, const std::vector<unsigned char>& changed) {
    if (mode == Mode::off) {
        last_rows.clear();
        return;
    }
    // What this program writes is of rows; a file to replay says.
    std::uint64_t d = 0;
    if (mode == Mode::record || digests == record_file::Digests::rows) {
        d = digest_of_rows(drawn, last_rows, changed);
    } else {
        last_rows.clear();
        d = digest(drawn, digests);
    }
    if (mode == Mode::record) {
        put(run_taken() + record_file::picture_line(steps, d));
        return;
    }
    const Event* e = next();
    if (!e || e->kind == Event::end) at_end();
    if (fuzzing && e->kind != Event::picture) return;
    if (e->kind != Event::picture)
        differs("the game drew a picture where the recording has " + what_comes(e) + " (line " +
                    std::to_string(e->line) + ")",
                drawn);
    if (e->digest != d && fuzzing) {
        ++cursor;
        ++differing;
        return;
    }
    if (e->digest != d)
        differs("the picture's digest is " + record_file::hex(d) + ", the recording's " +
                    record_file::hex(e->digest) + " (line " + std::to_string(e->line) + ")",
                drawn);
    ++cursor;
    ++matched;
    if (!last_matched) last_matched = create_bitmap_ex(bitmap_color_depth(drawn), drawn->w, drawn->h);
    if (last_matched) blit(drawn, last_matched, 0, 0, 0, 0, drawn->w, drawn->h);
    last_matched_step = steps;
}

void feed(std::atomic<int>& ticks) {
    if (!replay_mode()) return;
    next();
    int n = 0;
    for (std::size_t i = cursor; i < events.size() && events[i].kind == Event::steps; ++i)
        n += events[i].count - (i == cursor ? run_done : 0);
    ticks = n;
}

bool timer_counts() { return !replay_mode(); }

const std::string& refused() { return refusal; }

void in_hall(int last_step) {
    hall_replay = true;
    hall_last = last_step;
    hall_game_over.reset();
}

void out_of_hall() {
    start_afresh();
    pace::paced_by(nullptr);
    hall_replay = false;
    hall_last = 0;
}

void for_fuzzing(int max_steps) {
    fuzzing = true;
    fuzz_max_steps = max_steps;
}

std::chrono::steady_clock::time_point now() {
    if (!replay_mode()) return Clock::now();
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
        static_cast<double>(steps) / rate)));
}

namespace {

// When what comes next in the recording is due, in a replay in a window;
// the time it advances the replay's clock to.
Clock::time_point next_due() {
    const Event* e = next();
    if (!e) return clock_at;
    if (e->kind == Event::input) return clock_at + std::chrono::milliseconds(e->wait_ms);
    if (e->kind != Event::steps) return clock_at;
    int n = 0;
    for (std::size_t i = cursor; i < events.size() && events[i].kind == Event::steps; ++i)
        n += events[i].count - (i == cursor ? run_done : 0);
    return clock_at + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                          static_cast<double>(n) / rate));
}

}  // namespace

bool due() {
    if (!replay_mode()) return false;
    if (desktop::close_requested) at_end();
    if (hall_replay) leave_hall_replay_where_over();
    const Event* e = next();
    if (!e || e->kind == Event::end) at_end();
    const auto now = Clock::now();
    if (!clock_started) {
        clock_at = now;
        clock_started = true;
    }
    if (unseen()) {
        // Not shown yet: as fast as it goes, the clock kept at now for
        // what is shown after.
        clock_at = now;
    } else if (mode == Mode::replay) {
        const auto when = next_due();
        if (now < when) return false;
        // A replay held up (a busy machine, a switch of the window) goes on
        // from now, instead of rushing through what it missed.
        clock_at = std::max(when, now - std::chrono::milliseconds(250));
    }
    // A pass in which the game took nothing of the recording: it will not.
    if (cursor == due_cursor && steps == due_steps)
        differs("the recording has " + what_comes(e) + " (line " + std::to_string(e->line) +
                ") that the game does not come to");
    due_cursor = cursor;
    due_steps = steps;
    return true;
}

int due_in_ms() {
    if (mode != Mode::replay || unseen()) return 0;
    if (!clock_started) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next_due() - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
}

int finish(int status) {
    if (mode == Mode::record) {
        put(run_taken() + "end\n");
        for (Out& out : outs) {
            if (out.fd >= 0) close(out.fd);
            out.fd = -1;
        }
        // The kept run goes where none of its games is among the best.
        if (const std::string& kept = outs[1].path; !kept.empty()) {
            const auto slash = kept.rfind('/');
            scores::tidy(kept.substr(0, slash), game, kept.substr(slash + 1));
        }
        return status;
    }
    if (!replay_mode()) return status;
    if (desktop::close_requested) at_end();
    const Event* e = next();
    if (e && e->kind != Event::end)
        differs("the game ended where the recording has " + what_comes(e) + " (line " + std::to_string(e->line) +
                ")");
    at_end();
}

namespace {

// Row `y` of `b` in the library's usual layout for its depth: the row
// itself, or turned into that layout in `scratch` where the bitmap's is
// another (a display's own).
const unsigned char* usual_row(BITMAP* b, int y, std::vector<unsigned char>& scratch) {
    const int depth = bitmap_color_depth(b);
    if (in_usual_layout(depth)) return b->line[y];
    const int bytes = (depth + 7) / 8;
    scratch.resize(static_cast<std::size_t>(b->w) * bytes);
    for (int x = 0; x < b->w; ++x) {
        const int c = getpixel(b, x, y);
        const unsigned r = getr_depth(depth, c), g = getg_depth(depth, c), bl = getb_depth(depth, c);
        unsigned v = depth == 15   ? (r >> 3) << 10 | (g >> 3) << 5 | bl >> 3
                     : depth == 16 ? (r >> 3) << 11 | (g >> 2) << 5 | bl >> 3
                                   : r << 16 | g << 8 | bl;
        std::memcpy(&scratch[static_cast<std::size_t>(x) * bytes], &v, bytes);
    }
    return scratch.data();
}

std::size_t row_bytes(BITMAP* b) { return static_cast<std::size_t>(b->w) * ((bitmap_color_depth(b) + 7) / 8); }

}  // namespace

std::uint64_t digest(BITMAP* b, record_file::Digests how) {
    if (how == record_file::Digests::rows) {
        std::vector<XXH128_hash_t> rows;
        return digest_of_rows(b, rows, {});
    }
    const std::size_t row = row_bytes(b);
    std::vector<unsigned char> scratch;
    const bool whole = b->h > 0 && b->line[b->h - 1] == b->line[0] + row * (b->h - 1);
    if (whole && in_usual_layout(bitmap_color_depth(b))) return XXH3_64bits(b->line[0], row * b->h);
    XXH3_state_t* state = XXH3_createState();
    XXH3_64bits_reset(state);
    for (int y = 0; y < b->h; ++y) XXH3_64bits_update(state, usual_row(b, y, scratch), row);
    const std::uint64_t d = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return d;
}

bool in_usual_layout(int depth) {
    switch (depth) {
        case 15: return _rgb_r_shift_15 == 10 && _rgb_g_shift_15 == 5 && _rgb_b_shift_15 == 0;
        case 16: return _rgb_r_shift_16 == 11 && _rgb_g_shift_16 == 5 && _rgb_b_shift_16 == 0;
        case 24: return _rgb_r_shift_24 == 16 && _rgb_g_shift_24 == 8 && _rgb_b_shift_24 == 0;
        case 32: return _rgb_r_shift_32 == 16 && _rgb_g_shift_32 == 8 && _rgb_b_shift_32 == 0;
        default: return true;
    }
}

std::uint64_t digest_of_rows(BITMAP* b, std::vector<XXH128_hash_t>& rows, const std::vector<unsigned char>& changed) {
    const std::size_t h = static_cast<std::size_t>(std::max(b->h, 0)), row = row_bytes(b);
    const bool known = rows.size() == h && changed.size() == h;
    rows.resize(h);
    std::vector<unsigned char> scratch;
    std::vector<XXH128_canonical_t> canonical(h);
    for (std::size_t y = 0; y < h; ++y) {
        if (!known || changed[y]) rows[y] = XXH3_128bits(usual_row(b, static_cast<int>(y), scratch), row);
        XXH128_canonicalFromHash(&canonical[y], rows[y]);
    }
    return XXH3_64bits(canonical.data(), canonical.size() * sizeof(XXH128_canonical_t));
}

}  // namespace recording
