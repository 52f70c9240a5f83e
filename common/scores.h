// The best games a player has played of a game: the ten best, each with the
// recording that holds it, in a table of text kept in the player's data
// folder (the format is in the README). Ranking, reading and writing the
// table; nothing here touches the display. Compiled into each program on
// its own.
#pragma once

#include <string>
#include <vector>

namespace scores {

// How many games a table keeps.
constexpr int kept = 10;
// The version of the table that this program writes; a table of a higher
// one is read, and left as it is.
constexpr int file_version = 1;

// One game of the table.
struct Entry {
    int score = 0;          // by the game's own rules; below zero in gallery
    std::string when;       // when it ended, "YYYY-MM-DDTHH:MM:SSZ" (UTC)
    int steps = 0;          // its length, in the game's steps
    int from = 1;           // the step of its recording at which it starts
    std::string recording;  // the file of its recording, in the table's folder; "" for none
    bool operator==(const Entry&) const = default;
};

// Whether `a` ranks before `b`: the higher score, and of two equal scores
// the earlier game.
bool before(const Entry& a, const Entry& b);
// The entries in their order of rank (of equal ones, as they came), the
// `kept` best alone.
std::vector<Entry> ranked(std::vector<Entry> entries);
// Where `entry` would stand among `table` (ranked): 1 for the best, 0 where
// it would not be among the `kept` best. Of equal games, a new one (which
// ended last) comes after those already there.
int place(const std::vector<Entry>& table, const Entry& entry);

// Whether `name` can be the file of a recording in the table's folder: a
// plain name of letters, digits, '.', '_' and '-', not beginning with '.',
// of at most 100 characters. A table read from a file names no other, so
// that nothing outside the folder is ever read or removed through it.
bool recording_name(const std::string& name);

// A table as read from its file.
struct Table {
    std::vector<Entry> entries;  // ranked
    // Not to be written over: it comes from a newer version.
    bool read_only = false;
    // One line for each line of the file that does not read (the rest is
    // read), each naming the file (`name`) and the line, and one where the
    // file is newer or cannot be read.
    std::vector<std::string> warnings;
};
// Reads the text of the table of the game `game` from the file `name`.
Table read(const std::string& text, const std::string& game, const std::string& name);
// The text of a table of the game `game` holding `entries` (ranked).
std::string text(const std::vector<Entry>& entries, const std::string& game);

// The folder of the best games of `game`: $XDG_DATA_HOME/arcade/<game>, or
// ~/.local/share/arcade/<game> where XDG_DATA_HOME is unset or not
// absolute; "" where neither is known.
std::string folder_for(const std::string& game);

// The table kept in `folder` (folder_for()), for the game `game`: what
// read() gives of its file, nothing where there is none yet.
Table load(const std::string& folder, const std::string& game);

// What entering a game did.
struct Entered {
    int place = 0;        // where it stands among the best (1 the best); 0: not among them
    bool kept = false;    // the table was written with it
    Table table;          // the table now, or as it was read where it was not written
    // Why the game could not be kept, in one line; "" where it was, or did
    // not rank.
    std::string not_kept;
};
// Enters `entry` in the table of `game` in `folder` (made where it is
// missing), taking turns with other programs that end games at the same
// time (a lock on the file "scores.lock" there): reads the table, places
// the entry, and, where it ranks, writes the table whole or not at all (a
// new file, then a rename). Then removes the recordings of the folder that
// no entry names any more but for those that a running game still writes
// (which hold a lock on their file: see in_use()).
Entered enter(const std::string& folder, const std::string& game, const Entry& entry);

// Whether a program is still writing the recording `path` (it holds a
// shared lock on it, taken with hold()).
bool in_use(const std::string& path);
// Takes a shared lock on the open file `fd`, a recording being written,
// for as long as it stays open.
void hold(int fd);

// The recordings of runs that a program makes in the folder: "run-",
// when it started (UTC) and the program's process, ".rec".
constexpr const char* run_prefix = "run-";
bool run_name(const std::string& name);
std::string new_run_name(long long unix_time, int pid);
// Removes the recordings of runs in `folder` that no entry of the table of
// `game` names and no running program writes (a crashed run's), but for
// those made in the last seconds, whose programs may not hold them yet;
// where `only` is given, that one alone, whatever its age.
void tidy(const std::string& folder, const std::string& game, const std::string& only = "");

// The name of the table's file in its folder.
constexpr const char* table_file = "scores";

// A number as a player reads it: 4,350; -1,250.
std::string with_commas(long long n);
// 1st, 2nd, 3rd, 4th, 11th, 12th, 13th, 21st...
std::string ordinal(int n);

}  // namespace scores
