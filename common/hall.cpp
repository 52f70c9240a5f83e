/*
 * Runs a game's hall of fame in its own window. show reads the kept entries into rows and opens
 * the window. It then loops: it draws again when the lit row changes, and takes a click or a digit
 * key as a choice. watch plays a chosen row back through the game's run() and writes what became
 * of it into the row, which greys it for good. draw, row_at and row_of_key share the constants
 * below, so the band that the pointer picks is the band drawn lit.
 */
#include "hall.h"

#include "best.h"
#include "desktop.h"
#include "pace.h"
#include "recording.h"
#include "settings.h"
#include "window.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

namespace hall {

namespace {

// Each row's band starts 9 pixels above its text's top and is 26 high. Row 2's text stands at 172
// and its band runs from 163 to 188.
constexpr int first_row_top = 120;
constexpr int row_height = 26;
constexpr int band_left = 40, band_right = 600;
// The columns: the rank and the score end at their right, the date starts
// at its left, the length (or why the game cannot be watched) ends at the
// band's right.
constexpr int rank_right = 96, score_right = 232, date_left = 272, length_right = band_right - 12;

int colour(int r, int g, int b) { return makecol(r, g, b); }

void text_right(BITMAP* on, int right, int y, int c, const std::string& text) {
    textout_right_ex(on, font, text.c_str(), right, y, c, -1);
}

// The title, twice the font's size, centred.
void title(BITMAP* on, const std::string& text, int y, int c) {
    // The font has one size, so the text is drawn on a bitmap of its own and stretched to twice
    // its width and height. x = 320 - w centres the 2w-wide copy on the 640-wide canvas. Where
    // that bitmap cannot be made, the title shows at normal size.
    const int w = text_length(font, text.c_str()), h = text_height(font);
    BITMAP* small = create_bitmap(w, h);
    if (!small) {
        textout_centre_ex(on, font, text.c_str(), 320, y, c, -1);
        return;
    }
    clear_to_color(small, colour(0, 0, 0));
    textout_ex(small, font, text.c_str(), 0, 0, c, -1);
    stretch_blit(small, on, 0, 0, w, h, 320 - w, y, 2 * w, 2 * h);
    destroy_bitmap(small);
}

std::string upper(std::string s) {
    // std::toupper needs a value an unsigned char can hold, hence the cast.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Plays `row` back through `run`, in the window as it is: what became of
// it, "" where it played to its end or was left. `end_status`: -1 for the
// hall to go on, else the status that the program ends with (the window
// closed, or a game that could not start).
std::string watch(const char* game, Run run, const std::string& folder, const Row& row, int& end_status) {
    end_status = -1;
    replay::Options options;
    // Playback starts at the entry's first step, never below 1, and holds after its last. From
    // 1234 over 901 steps it holds after step 2134.
    options.from = std::max(row.entry.from, 1);
    options.hold_after = row.entry.from + row.entry.steps - 1;
    // The keys pressed, however short (the games themselves read none of
    // them this way).
    options.leave = [] {
        // Only where a keyboard is installed. Every key waiting is read, and any but Escape is
        // dropped.
        while (keyboard_driver && keypressed())
            if ((readkey() >> 8) == KEY_ESC) return true;
        return false;
    };
    auto read = replay::Replay::read_file(game, folder + "/" + row.entry.recording, std::move(options));
    // A recording that cannot be read gives its reason as a string. The reason goes to stderr, and
    // the row only says that it does not read.
    if (const std::string* refused = std::get_if<std::string>(&read)) {
        std::fputs(refused->c_str(), stderr);
        return "does not read";
    }
    recording::Play play(game, std::move(std::get<replay::Replay>(read)));
    // The key buffer is emptied before playback, so the key that chose the row does not reach the
    // game. It is emptied after, so keys from the game do not choose a row.
    clear_keybuf();
    const int status = run(play);
    clear_keybuf();
    const replay::Outcome& outcome = play.replay()->outcome();
    // The close button wins over any outcome and ends the program with 0.
    if (desktop::close_requested) {
        end_status = 0;
        return "";
    }
    if (outcome.kind == replay::Outcome::going) {
        end_status = status;  // the game could not start: it said why
        return "";
    }
    // A recording that differs gets a reason, so the row can no longer be chosen. Any other end
    // returns "" and leaves it watchable.
    return outcome.kind == replay::Outcome::differs ? "no longer matches" : "";
}

// Returns -1 where the window and its timer and mouse are ready, else the status to end with. The
// colour depth follows the desktop's, or 32 where it reports 0.
int open_window(const char* game) {
    if (!desktop::start(game, [] { return allegro_init(); })) return 1;
    const int depth = desktop_color_depth();
    set_color_depth(depth != 0 ? depth : 32);
    if (window::open() != 0) return desktop::fail("cannot open its window");
    if (install_timer() != 0) return desktop::fail("cannot install the timer");
    if (install_mouse() < 0) return desktop::fail("cannot install the mouse");
    pace::watch_player();
    desktop::end_on_close_button();
    return -1;
}

}  // namespace

int show(const char* game, Run run) {
    const std::string folder = scores::folder_for(game);
    std::vector<Row> rows;
    // An entry with no recording is marked at once, so it shows greyed from the start.
    for (const scores::Entry& e : best::to_show(game, folder).entries)
        rows.push_back({e, e.recording.empty() ? "no recording" : ""});

    if (const int status = open_window(game); status >= 0) return status;
    desktop::set_title(std::string(game) + " \u2014 best games");
    window::show_pointer();

    // Neither row_at's -1 nor a row equals -2. Setting lit to -2 forces the next pass to draw
    // again.
    int lit = -2;  // drawn with none yet
    // A click is a change in the count of left presses, not the button's state. The count taken
    // here keeps earlier presses from choosing.
    int presses = pace::left_presses();
    pace::Wait wait;
    for (;;) {
        const int x = window::pointer_x(), y = window::pointer_y();
        const int under = row_at(x, y, static_cast<int>(rows.size()));
        if (under != lit) {
            lit = under;
            draw(window::canvas(), game, rows, lit);
            window::show();
        }
        // What the player chose: a row clicked, a number, Escape.
        int chosen = -1;
        if (const int now = pace::left_presses(); now != presses) {
            presses = now;
            // A click outside the rows gives -1 and chooses nothing.
            chosen = under;
        }
        while (chosen < 0 && keypressed()) {
            const int k = readkey();
            if ((k >> 8) == KEY_ESC) return 0;
            chosen = row_of_key(k);
            // A digit past the last row is ignored. With three rows, '5' gives row 4 and then -1.
            if (chosen >= static_cast<int>(rows.size())) chosen = -1;
        }
        // A row that cannot be watched ignores being chosen.
        if (chosen >= 0 && rows[chosen].why_not.empty()) {
            int status = -1;
            rows[chosen].why_not = watch(game, run, folder, rows[chosen], status);
            if (status >= 0) return status;
            presses = pace::left_presses();  // those of the game played back
            // Playback drew over the canvas, so the table is drawn afresh.
            lit = -2;
            continue;
        }
        if (desktop::close_requested) return 0;
        wait.for_player();
        // Where window::keep_up() reports true, the table is drawn again on the next pass.
        if (window::keep_up()) lit = -2;
    }
}


int row_top(int row) { return first_row_top + row * row_height; }

int row_at(int x, int y, int rows) {
    // The check on y is needed because division rounds toward zero. At y = 105, (105 - 111) / 26
    // is 0 and would pick row 0. At y = 137, (137 - 111) / 26 = 1, row 1, whose band is 137 to
    // 162.
    if (x < band_left || x >= band_right || y < row_top(0) - 9) return -1;
    const int row = (y - (row_top(0) - 9)) / row_height;
    return row < rows ? row : -1;
}

int row_of_key(int key) {
    // readkey() puts the scancode in the high byte and the character in the low byte. The keypad
    // is matched by scancode, since its keys may carry no digit character.
    const int scancode = key >> 8;
    const int ascii = key & 0xff;
    if (ascii >= '1' && ascii <= '9') return ascii - '1';
    if (ascii == '0') return 9;
    if (scancode >= KEY_1_PAD && scancode <= KEY_9_PAD) return scancode - KEY_1_PAD;
    if (scancode == KEY_0_PAD) return 9;
    return -1;
}

void draw(BITMAP* on, const std::string& game, const std::vector<Row>& rows, int lit) {
    const int white = colour(255, 255, 255), yellow = colour(255, 255, 0), grey = colour(128, 128, 128),
              red = colour(255, 0, 0);
    clear_to_color(on, colour(0, 0, 0));
    title(on, upper(game) + ": YOUR BEST GAMES", 40, yellow);
    // With no rows there are no columns, only the message and how to leave.
    if (rows.empty()) {
        textout_centre_ex(on, font, "No games kept yet.", 320, 220, white, -1);
        textout_centre_ex(on, font, "Play one: your ten best show here.", 320, 240, white, -1);
        textout_centre_ex(on, font, "Escape leaves", 320, 440, grey, -1);
        return;
    }
    const int header = row_top(0) - 30;
    text_right(on, rank_right, header, grey, "#");
    text_right(on, score_right, header, grey, "SCORE");
    textout_ex(on, font, "DATE", date_left, header, grey, -1);
    text_right(on, length_right, header, grey, "STEPS");
    // Draws no more than scores::kept rows, however many are given.
    for (int i = 0; i < static_cast<int>(rows.size()) && i < scores::kept; ++i) {
        const Row& r = rows[i];
        const int top = row_top(i);
        const bool can = r.why_not.empty();
        // Only a watchable row is lit. The fill covers 24 of the 26 pixels, leaving a gap between
        // bands: row 0 fills 111 to 135.
        if (i == lit && can) rectfill(on, band_left, top - 9, band_right - 1, top - 9 + row_height - 2, colour(0, 0, 128));
        const int c = can ? white : grey;
        text_right(on, rank_right, top, c, std::to_string(i + 1) + ".");
        text_right(on, score_right, top, can ? yellow : grey, scores::with_commas(r.entry.score));
        textout_ex(on, font, best::local_time(r.entry.when).c_str(), date_left, top, c, -1);
        if (can)
            text_right(on, length_right, top, c, scores::with_commas(r.entry.steps));
        else
            text_right(on, length_right, top, red, r.why_not);
    }
    textout_centre_ex(on, font, "Click a game, or press its number, to watch it again", 320, 420, white, -1);
    textout_centre_ex(on, font, "Escape leaves", 320, 440, grey, -1);
}

}  // namespace hall
