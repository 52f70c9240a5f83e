#include "recording.h"

#include "desktop.h"
#include "pace.h"
#include "rand15.h"
#include "sound.h"
#include "window.h"

#include <allegro.h>
#include <xxhash.h>
#ifdef ARCADE_XXHASH_DISPATCH
// The library's own choice, as the program starts, of the widest vector
// instructions this processor has.
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cstring>

namespace recording {

Play::Play(std::string game) : game_(std::move(game)), writer_(std::make_unique<writer::Writer>(game_)) {}

Play::Play(std::string game, replay::Replay replay)
    : game_(std::move(game)), writer_(std::make_unique<writer::Writer>(game_)), replay_(std::move(replay)) {}

namespace {

// The run whose door is open (Playing); none outside a game's run.
Play* playing = nullptr;
// Whether it is a replay, for the game's timer callback (timer_counts()),
// which runs on the library's timer thread.
std::atomic<bool> replay_playing{false};

// The replay, where one is played. The window's close button, where it ends
// the game, ends it: whatever the game does next comes after its end.
replay::Replay* replay_of() {
    replay::Replay* r = playing ? playing->replay() : nullptr;
    if (r && desktop::close_requested) r->close();
    return r;
}
writer::Writer* writer_of() {
    return playing && !playing->replay() && playing->writer().writing() ? &playing->writer() : nullptr;
}

Input live;  // player() where no door is open

// The player as the library has it now. A recording keeps only the keys
// that the game acts on.
Input sample() {
    Input in;
    in.x = window::pointer_x();
    in.y = window::pointer_y();
    in.buttons = mouse_b;
    if (key[KEY_ESC]) in.keys |= key_escape;
    if (writer_of()) in.keys &= playing->at_door.keys_acted_on;
    return in;
}

// What the window hands over of every picture (window::show()): whether it
// is to be shown, and the rows' fingerprints where the window can take them
// for its own.
window::Taken take_picture(BITMAP* drawn, const std::vector<unsigned char>& changed) {
    picture(drawn, changed);
    return {!unseen(), playing && in_usual_layout(bitmap_color_depth(drawn)) ? &playing->at_door.rows : nullptr};
}

}  // namespace

Playing::Playing(Play& play) : before_(playing) {
    playing = &play;
    replay_playing = play.replay() != nullptr;
    // What a run changes of the rooms below it: every picture comes here
    // first; a replay sets the loops' pace, and closing its window ends it,
    // in every game; with no display, the library starts with none and the
    // game draws on its picture alone (window::open()).
    window::hand_pictures_to(take_picture);
    static const pace::Replay in_window{due, due_in_ms, false}, without_display{due, due_in_ms, true};
    const replay::Replay* r = play.replay();
    pace::paced_by(!r ? nullptr : r->options().fast ? &without_display : &in_window);
    if (r) {
        desktop::end_on_close_button();
        // The game's random numbers as a program starts with them, for a
        // recording that keeps no seed: the same whatever ran before in the
        // process (the hall of fame's replays, the fuzzer's).
        rand15::srand(1);
    }
    if (r && r->options().fast) desktop::without_display();
}

Playing::~Playing() {
    pace::paced_by(nullptr);
    window::hand_pictures_to(nullptr);
    playing = before_;
    replay_playing = playing && playing->replay();
}

bool over() {
    const replay::Replay* r = replay_of();
    return desktop::close_requested || (r && r->over());
}

bool keeping() {
    const writer::Writer* w = writer_of();
    return w && w->keeping();
}

void flush() {
    if (writer::Writer* w = writer_of()) w->flush();
}

bool unseen() {
    const replay::Replay* r = replay_of();
    return r && r->unseen();
}

int steps_taken() {
    if (const replay::Replay* r = replay_of()) return r->steps();
    return playing ? playing->at_door.steps : 0;
}
bool replaying() { return replay_playing; }
bool headless() {
    const replay::Replay* r = replay_of();
    return r && r->options().fast;
}

void acts_on_keys(int keys) {
    if (playing) playing->at_door.keys_acted_on = keys;
}
void steps_per_second(int rate) {
    if (replay::Replay* r = replay_of()) r->steps_per_second(rate);
}

unsigned seed(unsigned fresh) {
    if (const replay::Replay* r = replay_of()) return r->seed();
    if (writer::Writer* w = writer_of()) w->seeded(fresh);
    return fresh;
}

int colour_depth(int wanted) {
    const replay::Replay* r = replay_of();
    return r ? r->depth() : wanted;
}

const Input& player() {
    if (!playing || (!replay_of() && !writer_of())) {
        live = sample();
        return live;
    }
    return playing->at_door.current;
}

void step() {
    if (!playing) return;
    Play::AtDoor& d = playing->at_door;
    if (replay::Replay* r = replay_of()) {
        r->step(d.current);
        // The steps before those shown are not heard either.
        sound::hush(r->before_from());
        return;
    }
    ++d.steps;
    if (writer::Writer* w = writer_of()) {
        d.current = sample();
        w->step(d.steps, d.current);
    }
}

void look() {
    if (!playing) return;
    if (replay::Replay* r = replay_of()) return r->look(playing->at_door.current);
    if (writer::Writer* w = writer_of()) {
        playing->at_door.current = sample();
        w->look(playing->at_door.current);
    }
}

void picture(BITMAP* drawn, const std::vector<unsigned char>& changed) {
    replay::Replay* r = replay_of();
    writer::Writer* w = writer_of();
    if (!r && !w) {
        if (playing) playing->at_door.rows.clear();
        return;
    }
    std::vector<XXH128_hash_t>& rows = playing->at_door.rows;
    // What this program writes is of rows; a file to replay says.
    std::uint64_t d = 0;
    if (!r || r->digests() == record_file::Digests::rows) {
        d = digest_of_rows(drawn, rows, changed);
    } else {
        rows.clear();
        d = digest(drawn, r->digests());
    }
    if (r)
        r->picture(d, drawn);
    else
        w->picture(playing->at_door.steps, d);
}

void feed(std::atomic<int>& ticks) {
    if (replay::Replay* r = replay_of()) ticks = r->steps_due();
}

bool timer_counts() { return !replaying(); }

std::chrono::steady_clock::time_point now() {
    if (const replay::Replay* r = replay_of()) return r->now();
    return std::chrono::steady_clock::now();
}

bool due() {
    replay::Replay* r = replay_of();
    return r && r->due();
}

int due_in_ms() {
    replay::Replay* r = replay_of();
    return r ? r->due_in_ms() : 0;
}

int finish(int status) {
    if (writer::Writer* w = writer_of()) w->finish();
    if (replay::Replay* r = replay_of()) {
        r->finish();
        // The hall of fame's replay shows the game's end a while: the wait
        // ends as it ends (or with the close button).
        for (pace::Wait wait; !r->over(); replay_of()) wait.until([] { return false; });
    }
    return status;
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
