/*
 * Keeps a program's best games across its runs through file-local state that prepare() sets once:
 * the game's name, its scores folder, whether the run is played rather than replayed, the run's
 * recording file and the best score so far. game_begins() notes the step a game starts at, and
 * game_ends() turns that and the score into an entry, enters it in the folder's table, prints
 * where it ranks and retitles the window. prepare() must run first: before it, game_ends() does
 * nothing because played is false. to_show(), listing(), ranking_line() and local_time() only
 * format, and the tests call them on their own.
 */
#include "best.h"

#include "desktop.h"
#include "files.h"
#include "recording.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace best {

namespace {

std::string game = "game";
const char* counts = "points";
std::string folder;
bool played = false;  // played, not replayed: its games are entered
std::string run_file;  // the run's recording, in the folder; "" where none is made
// The step, counted from 1, at which the game that began last begins; game_ends() measures its
// length from here.
int from = 1;
// Empty until a table with entries is read; title() leaves out the best part while it is empty.
std::optional<int> best_score;

// The moment in the 20-character UTC form that local_time() parses back, such as
// "2026-12-10T21:14:00Z".
std::string utc_now() {
    const std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

void say_warnings(const scores::Table& table, const std::string& name = game) {
    for (const std::string& w : table.warnings) std::fprintf(stderr, "%s: %s\n", name.c_str(), w.c_str());
}

std::string plural(int n, const char* what) {
    std::string w = what;
    // Only 1 and -1 drop a final 's': plural(1, "pellets") gives "1 pellet", plural(-1, "points")
    // gives "-1 point". A bare "s" is kept.
    if ((n == 1 || n == -1) && w.size() > 1 && w.back() == 's') w.pop_back();
    return scores::with_commas(n) + " " + w;
}

}  // namespace

scores::Table to_show(const std::string& name, const std::string& where) {
    // With no folder there is nothing to load, and the table is empty.
    scores::Table table = where.empty() ? scores::Table{} : scores::load(where, name);
    say_warnings(table, name);
    // A game whose recording is gone keeps its score, with no replay.
    for (scores::Entry& e : table.entries)
        if (!e.recording.empty() && access((where + "/" + e.recording).c_str(), R_OK) != 0) e.recording.clear();
    return table;
}

std::string local_time(const std::string& when, bool date_only) {
    std::tm utc{};
    // Only the exact form utc_now() writes is converted, read as UTC through timegm(). Any other
    // text comes back unchanged.
    if (when.size() != 20 || !strptime(when.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc)) return when;
    const std::time_t t = timegm(&utc);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, date_only ? "%Y-%m-%d" : "%Y-%m-%d %H:%M", &local);
    return text;
}

std::string listing(const scores::Table& table, const std::string& name, const std::string& where) {
    if (table.entries.empty())
        return name + ": no games kept yet" + (where.empty() ? "" : " in " + where) + "\n";
    const char* const columns = "%4s  %-10s  %-10s  %-5s  %-8s  %-8s  %s\n";
    char line[300];
    std::snprintf(line, sizeof line, columns, "rank", "score", "date", "time", "steps", "from", "recording");
    std::string out = line;
    int rank = 0;
    for (const scores::Entry& e : table.entries) {
        const std::string moment = local_time(e.when);
        // local_time() yields "YYYY-MM-DD HH:MM". A moment it could not read has no space, so the
        // whole text lands under date and the time shows "-".
        const auto space = moment.find(' ');
        std::snprintf(line, sizeof line, columns, std::to_string(++rank).c_str(), std::to_string(e.score).c_str(),
                      moment.substr(0, space).c_str(), space == std::string::npos ? "-" : moment.substr(space + 1).c_str(),
                      std::to_string(e.steps).c_str(), std::to_string(e.from).c_str(),
                      e.recording.empty() ? "-" : e.recording.c_str());
        out += line;
    }
    return out;
}

std::string ranking_line(const std::string& name, const char* what, int score, const scores::Entered& entered) {
    const auto& entries = entered.table.entries;
    std::string line = name + ": " + plural(score, what);
    // Place 0 with an empty table means nothing was there to rank against, so only the score is
    // said.
    if (entered.place == 0 && entries.empty()) return line + "\n";  // no table
    line += ", ";
    if (entered.place > 0) {
        // A game that was not written would join the table, up to scores::kept games. For example,
        // place 2 against {7, 3} gives min(kept, 3), "2nd of your 3 best".
        const int of = entered.kept ? static_cast<int>(entries.size())
                                    : std::min(scores::kept, static_cast<int>(entries.size()) + 1);
        line += scores::ordinal(entered.place) + " of your " + std::to_string(of) + " best";
    } else {
        line += "not among your " + std::to_string(entries.size()) + " best";
    }
    // The score to beat, where it is another game's.
    const scores::Entry* top = entries.empty() ? nullptr : &entries.front();
    // The table is best first; the best is left out only when this game was kept as the first.
    if (top && !(entered.kept && entered.place == 1))
        line += "; best " + scores::with_commas(top->score) + " on " + local_time(top->when, true);
    return line + "\n";
}

int prepare(const char* name, const settings::Command& command, writer::Writer& writer) {
    game = name;
    folder = scores::folder_for(game);
    if (command.scores) {
        std::fputs(listing(to_show(game, folder), game, folder).c_str(), stdout);
        return 0;
    }
    // A replay leaves played false, so its games are not entered.
    if (!command.replay.empty()) return -1;
    played = true;
    if (folder.empty()) return -1;  // said where a game ends
    const scores::Table table = scores::load(folder, game);
    say_warnings(table);
    // Entries run best first, so the front one is the score to beat in the title.
    if (!table.entries.empty()) best_score = table.entries.front().score;
    desktop::set_title(title());
    // A folder that cannot be made is said where a game ends, and the game
    // plays on.
    if (!files::make_folders(folder)) return -1;
    scores::tidy(folder, game);
    // The file name comes from the time and the process id, so two runs started in the same second
    // still get different files.
    run_file = scores::new_run_name(std::time(nullptr), static_cast<int>(getpid()));
    writer.keep(folder + "/" + run_file);
    return -1;
}

void scores_count(const char* what) { counts = what; }

std::string title() {
    if (!best_score) return game;
    return game + " \u2014 best " + scores::with_commas(*best_score);
}

// Steps are counted from 1, so the game's first step is the one after those taken so far.
void game_begins() { from = recording::steps_taken() + 1; }

void game_ends(int score) {
    if (!played) return;
    // The game's steps are in its file before it is entered: a kill from
    // now on keeps a recording that holds the whole game.
    recording::flush();
    scores::Entry entry;
    entry.score = score;
    entry.when = utc_now();
    // Clamped at 0 for a game with no steps: from 101 with 100 steps taken gives 0, not -1.
    entry.steps = std::max(recording::steps_taken() - from + 1, 0);
    entry.from = from;
    // A run whose recording is not kept leaves the entry with no recording.
    if (recording::keeping()) entry.recording = run_file;
    const scores::Entered entered = scores::enter(folder, game, entry);
    if (!entered.not_kept.empty()) std::fprintf(stderr, "%s: %s\n", game.c_str(), entered.not_kept.c_str());
    std::fputs(ranking_line(game, counts, score, entered).c_str(), stdout);
    std::fflush(stdout);
    // The table that scores::enter returns may have a new best, which goes into the title.
    if (!entered.table.entries.empty()) {
        best_score = entered.table.entries.front().score;
        desktop::set_title(title());
    }
}

}  // namespace best
