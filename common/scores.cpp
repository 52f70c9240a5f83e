/*
 * Keeps a game's best scores as a small text file. read() turns a header, a game line and "best"
 * lines into ranked entries, text() writes them back, and load() and enter() do the same on disk.
 * enter() and tidy() work under an exclusive flock on scores.lock in the folder, so programs that
 * end games at the same time take turns with the table. A recording still being written carries a
 * shared lock taken with hold() and tested by in_use(), so it is never removed while held.
 * with_commas and ordinal format numbers for a player to read.
 */
#include "scores.h"

#include "files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <ctime>
#include <string_view>

namespace scores {

namespace {

const char* const magic = "arcade-scores";

// What a table can be at the most: ten lines of under a hundred characters;
// a larger file is not read further than this.
constexpr std::size_t max_file_bytes = 65536;

using files::number;
using files::words;

// Whether the `count` characters from `at` are all decimal digits whose value lies in [low, high].
// The caller keeps them within `text`.
bool digits(std::string_view text, std::size_t at, std::size_t count, int low, int high) {
    int n = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        n = n * 10 + (text[i] - '0');
    }
    return n >= low && n <= high;
}

// "YYYY-MM-DDTHH:MM:SSZ", as written.
bool moment(std::string_view t) {
    // Checks shape and ranges only, not the calendar: a 31st passes in any month, and seconds run
    // to 60.
    return t.size() == 20 && t[4] == '-' && t[7] == '-' && t[10] == 'T' && t[13] == ':' && t[16] == ':' &&
           t[19] == 'Z' && digits(t, 0, 4, 0, 9999) && digits(t, 5, 2, 1, 12) && digits(t, 8, 2, 1, 31) &&
           digits(t, 11, 2, 0, 23) && digits(t, 14, 2, 0, 59) && digits(t, 17, 2, 0, 60);
}

}  // namespace

bool before(const Entry& a, const Entry& b) {
    if (a.score != b.score) return a.score > b.score;
    // Stamps of this fixed-width form compare as strings in time order, so the earlier game wins a
    // tie.
    return a.when < b.when;
}

std::vector<Entry> ranked(std::vector<Entry> entries) {
    // stable_sort keeps equal entries in the order they came, before the list is cut to the `kept`
    // best.
    std::stable_sort(entries.begin(), entries.end(), before);
    if (entries.size() > static_cast<std::size_t>(kept)) entries.resize(kept);
    return entries;
}

int place(const std::vector<Entry>& table, const Entry& entry) {
    int at = 1;
    // Counts the entries that the new one does not rank before. With scores 900, 500, 500 and a
    // new 500 that ended later, all three count and it stands 4th.
    for (const Entry& e : table)
        if (!before(entry, e)) ++at;
    return at <= kept ? at : 0;
}

bool recording_name(const std::string& name) {
    return !name.empty() && name.size() <= 100 && name[0] != '.' &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") ==
               std::string::npos;
}

Table read(const std::string& text, const std::string& game, const std::string& name) {
    Table table;
    std::vector<Entry> entries;
    std::size_t at = 0;
    // Lines are numbered from 1 for the warnings. A text ending in a newline stops there, so there
    // is no empty last line.
    for (int line = 1; at < text.size(); ++line) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();  // a last line with no end: read as it is
        const std::string_view this_line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        const auto w = words(this_line);
        auto does_not_read = [&] { return name + ", line " + std::to_string(line) + " does not read; it is left out"; };
        // The header line is always passed over. A newer version marks the table read-only; any
        // other header that is not the magic word and a version of at least 1 only warns, and the
        // lines after it are still read.
        if (line == 1) {
            int version = 0;
            if (w.size() == 2 && w[0] == magic && number(w[1], version) && version > file_version) {
                table.warnings.push_back(name + " comes from a newer version of the game (version " +
                                         std::string(w[1]) + "); it is read, and left as it is");
                table.read_only = true;
            } else if (w.size() != 2 || w[0] != magic || version < 1) {
                table.warnings.push_back(does_not_read());
            }
            continue;
        }
        // Any second line but this game's own is tried as an entry, and so warns.
        if (line == 2 && w.size() == 2 && w[0] == "game" && w[1] == game) continue;
        Entry e;
        // An entry needs exactly six words: best, the score, a valid stamp, the steps, a `from` of
        // at least 1, and '-' or a plain recording name. A blank line has no words and warns.
        if (w.size() != 6 || w[0] != "best" || !number(w[1], e.score, true) || !moment(w[2]) ||
            !number(w[3], e.steps) || !number(w[4], e.from) || e.from < 1 ||
            (w[5] != "-" && !recording_name(std::string(w[5])))) {
            // A newer version may write lines of its own: those are passed
            // over without a word.
            if (!table.read_only) table.warnings.push_back(does_not_read());
            continue;
        }
        e.when = w[2];
        if (w[5] != "-") e.recording = w[5];
        entries.push_back(e);
    }
    // Ranking here also drops lines past the `kept` best and puts a file that is out of order back
    // in order.
    table.entries = ranked(std::move(entries));
    return table;
}

std::string text(const std::vector<Entry>& entries, const std::string& game) {
    std::string t = std::string(magic) + " " + std::to_string(file_version) + "\ngame " + game + "\n";
    for (const Entry& e : entries)
        t += "best " + std::to_string(e.score) + " " + e.when + " " + std::to_string(e.steps) + " " +
             std::to_string(e.from) + " " + (e.recording.empty() ? "-" : e.recording) + "\n";
    return t;
}

std::string folder_for(const std::string& game) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/arcade/" + game;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/arcade/" + game;
    return "";
}

Table load(const std::string& folder, const std::string& game) {
    const std::string path = folder + "/" + table_file;
    std::string text;
    // Only a failure other than a missing file (ENOENT) is reported. It gives an empty, read-only
    // table, so enter() never writes over a file it could not read.
    if (!files::read_bounded(path, max_file_bytes, text) && errno != ENOENT) {
        Table t;
        t.read_only = true;
        t.warnings.push_back("cannot read " + path + " (" + std::strerror(errno) + ")");
        return t;
    }
    return read(text, game, path);
}

bool in_use(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // Only a lock held elsewhere (EWOULDBLOCK) counts. A missing file or any other failure reads
    // as not in use. Where the exclusive lock is had, closing the descriptor gives it back.
    const bool used = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return used;
}

// Non-blocking and unchecked: if the lock is not had, in_use() sees the file as free.
void hold(int fd) { (void)flock(fd, LOCK_SH | LOCK_NB); }

namespace {

// Takes the folder's lock, which programs that end games take in turn; -1
// where it cannot be had.
int take_lock(const std::string& folder) {
    const int lock = open((folder + "/scores.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return -1;
    // Waits as long as it takes, trying again when a signal breaks the wait. The lock lasts until
    // the caller closes the descriptor.
    while (flock(lock, LOCK_EX) != 0 && errno == EINTR) {
    }
    return lock;
}

}  // namespace

bool run_name(const std::string& name) {
    // A run's file as new_run_name() makes it: a valid recording name that begins with run_prefix
    // and ends in ".rec".
    return recording_name(name) && name.rfind(run_prefix, 0) == 0 && name.size() > 4 &&
           name.compare(name.size() - 4, 4, ".rec") == 0;
}

std::string new_run_name(long long now, int pid) {
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    // The stamp has the form YYYYMMDDTHHMMSSZ, taken in UTC.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return std::string(run_prefix) + stamp + "-" + std::to_string(pid) + ".rec";
}

void tidy(const std::string& folder, const std::string& game, const std::string& only) {
    if (folder.empty()) return;
    const int lock = take_lock(folder);
    if (lock < 0) return;
    const Table table = load(folder, game);
    std::set<std::string> named;
    for (const Entry& e : table.entries) named.insert(e.recording);
    auto drop = [&](const std::string& name) {
        const std::string path = folder + "/" + name;
        // Only run files can go, and only where no entry names them and no program holds a lock on
        // them.
        if (run_name(name) && !named.count(name) && !in_use(path)) unlink(path.c_str());
    };
    if (!only.empty()) {
        drop(only);
    } else if (DIR* dir = opendir(folder.c_str())) {
        std::vector<std::string> names;
        while (const dirent* d = readdir(dir)) names.emplace_back(d->d_name);
        closedir(dir);
        // A run that has only just made its file may not hold it yet.
        const std::time_t now = std::time(nullptr);
        for (const std::string& name : names) {
            struct stat st {};
            // Anything that is not a regular file, and any file changed in the last 10 seconds, is
            // kept.
            if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > 10)
                drop(name);
        }
    }
    close(lock);
}

Entered enter(const std::string& folder, const std::string& game, const Entry& entry) {
    Entered result;
    // Each refusal returns a copy of `result` as it stands, with any place and table already
    // found.
    auto cannot = [&](const std::string& why) {
        result.not_kept = "the score could not be kept in " + folder + " (" + why + ")";
        return result;
    };
    if (folder.empty()) return cannot("neither XDG_DATA_HOME nor HOME is set");
    if (!files::make_folders(folder)) return cannot(std::strerror(errno));
    const int lock = take_lock(folder);
    if (lock < 0) return cannot(std::strerror(errno));

    result.table = load(folder, game);
    result.place = place(result.table.entries, entry);
    // A table that is newer or could not be read is not written over, even for a game that ranks.
    if (result.place > 0 && result.table.read_only) {
        close(lock);
        return cannot("its table, newer or unreadable, is left as it is");
    }
    if (result.place > 0 && !result.table.read_only) {
        std::vector<Entry> now = result.table.entries;
        // place counts from 1: place 3 inserts before the third entry, and an 11th entry then
        // falls off the end.
        now.insert(now.begin() + (result.place - 1), entry);
        if (now.size() > static_cast<std::size_t>(kept)) now.resize(kept);
        // write_whole gives an empty string on success and the reason otherwise. On failure no
        // recording is removed.
        if (const std::string why = files::write_whole(folder + "/" + table_file, text(now, game)); !why.empty()) {
            close(lock);
            return cannot(why);
        }
        // The recordings that dropped out with the game that left the
        // table, where no other entry names them.
        std::set<std::string> named;
        for (const Entry& e : now) named.insert(e.recording);
        // Example: in a full table, a new game placed 3rd pushes the old 10th out. Its recording
        // is removed unless another entry names it or a program still holds it.
        for (const Entry& e : result.table.entries)
            if (!e.recording.empty() && !named.count(e.recording) && !in_use(folder + "/" + e.recording))
                unlink((folder + "/" + e.recording).c_str());
        result.table.entries = std::move(now);
        result.kept = true;
    }
    close(lock);
    return result;
}

std::string with_commas(long long n) {
    const bool minus = n < 0;
    std::string d = std::to_string(n);
    if (minus) d.erase(0, 1);
    // Commas go in every three digits from the right: 1250 becomes 1,250, and -1250 becomes -1,250
    // once the sign is put back.
    for (int at = static_cast<int>(d.size()) - 3; at > 0; at -= 3) d.insert(static_cast<std::size_t>(at), ",");
    return minus ? "-" + d : d;
}

std::string ordinal(int n) {
    const int last = n % 10, tens = n % 100;
    // 11, 12 and 13 take "th" in every hundred, so 112 is 112th but 122 is 122nd.
    const char* suffix = tens >= 11 && tens <= 13 ? "th" : last == 1 ? "st" : last == 2 ? "nd" : last == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

}  // namespace scores
