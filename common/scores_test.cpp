// The best games: their ranking, the table's file, and games entered by
// programs that end them at the same time.
#include "scores.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using scores::Entry;

Entry game(int score, const std::string& when = "2026-12-10T14:00:00Z", const std::string& recording = "") {
    return Entry{score, when, 100, 1, recording};
}

// Keeps only the scores, in order, so a whole ranking can be compared as one vector of numbers.
std::vector<int> scores_of(const std::vector<Entry>& entries) {
    std::vector<int> s;
    for (const Entry& e : entries) s.push_back(e.score);
    return s;
}

// Each case hands an unordered list to scores::ranked and expects the highest score first. The
// "below zero" case shows negative scores rank as plain numbers, with 0 above -5 and -5 above
// -1250. Equal scores go earliest first, and only ten are kept: from the eleven games 1 to 11, the
// 1 is dropped and 11 down to 2 remain.
TEST(Ranking, HigherFirstThenEarlierAndTheTenBestAlone) {
    const struct {
        const char* name;
        std::vector<Entry> entries;
        std::vector<int> ranked;
        std::vector<std::string> whens;  // where the order of equal ones matters
    } cases[] = {
        {"higher first", {game(10), game(4350), game(-250)}, {4350, 10, -250}, {}},
        {"below zero", {game(-5), game(-1250), game(0)}, {0, -5, -1250}, {}},
        {"equal: the earlier first",
         {game(7, "2026-12-11T09:00:00Z"), game(7, "2026-12-10T23:59:59Z"), game(7, "2027-01-01T00:00:00Z")},
         {7, 7, 7},
         {"2026-12-10T23:59:59Z", "2026-12-11T09:00:00Z", "2027-01-01T00:00:00Z"}},
        {"an eleventh game drops the lowest",
         {game(1), game(2), game(3), game(4), game(5), game(6), game(7), game(8), game(9), game(10), game(11)},
         {11, 10, 9, 8, 7, 6, 5, 4, 3, 2},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = scores::ranked(c.entries);
        EXPECT_EQ(scores_of(r), c.ranked);
        // Equal scores cannot show their order by score alone, so the end times are checked place
        // by place; cases with no whens check none.
        for (std::size_t i = 0; i < c.whens.size(); ++i) EXPECT_EQ(r[i].when, c.whens[i]);
    }
}

// scores::place gives the 1-based place a new game would take among the table's games, or 0 when
// it would not be among the ten. With 100, 90, ... 10 in the table: 95 comes after 100, so 2nd. An
// equal 100 with the same time goes after the one already there, so also 2nd. 15 falls between 20
// and 10, so 10th. An equal 10 would be 11th, so 0. The 100 with an earlier time goes first.
TEST(Ranking, ANewGameTakesItsPlaceAfterEqualOnes) {
    std::vector<Entry> ten;
    // Ten games, from 100 down to 10 in steps of 10.
    for (int s = 100; s >= 10; s -= 10) ten.push_back(game(s));
    const struct {
        Entry entry;
        int place;
    } cases[] = {
        {game(1000), 1}, {game(100), 2}, {game(95), 2}, {game(15), 10}, {game(10), 0}, {game(-3), 0},
        {game(100, "2026-12-09T00:00:00Z"), 1},  // a game that ended earlier comes first
    };
    for (const auto& c : cases) EXPECT_EQ(scores::place(ten, c.entry), c.place) << c.entry.score;
    // With no games at all, any score, even a negative one, takes 1st place.
    EXPECT_EQ(scores::place({}, game(-1250)), 1) << "the first game is the best, whatever its score";
}

const std::string head = "arcade-scores 1\ngame gallery\n";

// Good lines are kept and ranked ("out of order" gives 50 then 5); each line that does not read is
// dropped with a one-line warning that names the line. The name passed to read ("scores") starts
// the warnings. A table of a newer version is read but marked read-only, and its unreadable line
// (an extra field) brings no warning of its own, only the version one. A first line that does not
// read still lets the rest be read, and an empty text gives no entries and no warning.
TEST(TableFile, ReadsWhatItWritesAndSkipsWhatDoesNotRead) {
    const struct {
        const char* name;
        std::string text;
        std::vector<int> scores;
        std::vector<std::string> warnings;  // a part of each
        bool read_only;
    } cases[] = {
        {"as written", head + "best 4350 2026-12-10T14:03:11Z 1834 1 gallery-1.rec\nbest -20 2026-12-11T08:00:00Z 90 412 -\n",
         {4350, -20}, {}, false},
        {"out of order", head + "best 5 2026-12-10T14:03:11Z 1 1 -\nbest 50 2026-12-10T14:03:11Z 1 1 -\n", {50, 5}, {}, false},
        {"a line that does not read",
         head + "best 5 2026-12-10T14:03:11Z 1 1 -\nbest five 2026-12-10T14:03:11Z 1 1 -\nbest 6 2026-12-10T14:03:11Z 1 1 -\n",
         {6, 5}, {"scores, line 4 does not read"}, false},
        {"a date that is none", head + "best 5 2026-13-10T14:03:11Z 1 1 -\n", {}, {"line 3 does not read"}, false},
        {"a recording outside the folder", head + "best 5 2026-12-10T14:03:11Z 1 1 ../../.bashrc\n", {},
         {"line 3 does not read"}, false},
        {"a step 0", head + "best 5 2026-12-10T14:03:11Z 1 0 -\n", {}, {"line 3 does not read"}, false},
        {"a number too long", head + "best 99999999999 2026-12-10T14:03:11Z 1 1 -\n", {}, {"line 3 does not read"}, false},
        {"a last line cut", head + "best 5 2026-12-10T14:03:11Z 1 1 -\nbest 6 2026-12-1", {5},
         {"line 4 does not read"}, false},
        {"a word alone", head + "xxxxxxxxxxx\n", {}, {"line 3 does not read"}, false},
        {"newer", "arcade-scores 2\ngame gallery\nbest 5 2026-12-10T14:03:11Z 1 1 - ghost\nbest 6 2026-12-10T14:03:11Z 1 1 -\n",
         {6}, {"newer version of the game (version 2)"}, true},
        {"a first line that does not read", "arcade-score5 1\ngame gallery\nbest 5 2026-12-10T14:03:11Z 1 1 -\n", {5},
         {"scores, line 1 does not read"}, false},
        {"not a table", "P6\n640 480\n", {}, {"line 1 does not read", "line 2 does not read"}, false},
        {"another game's", "arcade-scores 1\ngame snake\nbest 5 2026-12-10T14:03:11Z 1 1 -\n", {5},
         {"line 2 does not read"}, false},
        {"empty", "", {}, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const scores::Table t = scores::read(c.text, "gallery", "scores");
        EXPECT_EQ(scores_of(t.entries), c.scores);
        EXPECT_EQ(t.read_only, c.read_only);
        // Stops the case when the counts differ, so the loop below never indexes past the
        // warnings; the first warning is printed to show what was said.
        ASSERT_EQ(t.warnings.size(), c.warnings.size()) << (t.warnings.empty() ? "" : t.warnings[0]);
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            // An expected warning need only appear inside the real one, which may say more around
            // it.
            EXPECT_NE(t.warnings[i].find(c.warnings[i]), std::string::npos) << t.warnings[i];
            EXPECT_EQ(t.warnings[i].find('\n'), std::string::npos);
        }
        // For a table that may be rewritten, writing its entries with scores::text and reading
        // that back must give the same entries: what is read can be written and read again
        // unchanged.
        if (!c.read_only) {
            EXPECT_EQ(scores::read(scores::text(t.entries, "gallery"), "gallery", "scores").entries, t.entries);
        }
    }
}

// Thousands are grouped by commas after the sign (-1250 gives "-1,250"). Ordinals end in "th" for
// 11 to 13 even past a hundred (111th), while 21 and 101 take "st".
TEST(Numbers, AsAPlayerReadsThem) {
    const struct {
        long long n;
        const char* text;
    } commas[] = {{0, "0"}, {999, "999"}, {4350, "4,350"}, {-1250, "-1,250"}, {1000000, "1,000,000"}, {-100, "-100"}};
    for (const auto& c : commas) EXPECT_EQ(scores::with_commas(c.n), c.text);
    const struct {
        int n;
        const char* text;
    } ordinals[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"}, {10, "10th"}, {11, "11th"}, {12, "12th"},
                    {13, "13th"}, {21, "21st"}, {22, "22nd"}, {101, "101st"}, {111, "111th"}};
    for (const auto& c : ordinals) EXPECT_EQ(scores::ordinal(c.n), c.text);
}

// Each test gets a new folder under /tmp, removed with all it holds afterwards. The game's folder
// (root/arcade/gallery) is not made here: the tests make it themselves, or leave scores::enter to
// make it.
class Folder : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template must be a writable array.
        char dir[] = "/tmp/scores-test-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root = dir;
        folder = root + "/arcade/gallery";
    }
    void TearDown() override { fs::remove_all(root); }
    // Writes a one-line recording in the game's folder, replacing any file of that name; the
    // folder must already exist.
    void touch(const std::string& name) const { std::ofstream(folder + "/" + name) << "arcade-recording 1\n"; }
    std::string root, folder;
};

// An eleventh game takes the place of the lowest, whose recording goes
// with it; one that another entry still names stays, and so does one that
// a running game still writes.
TEST_F(Folder, TheTenBestAreKeptWithTheirRecordingsAlone) {
    // Ten games of 10 to 100 points, each higher than all before, so each enters at 1st place.
    // Game 2 names the same recording as game 1, so run-1.rec is named twice.
    for (int i = 1; i <= 10; ++i) {
        const std::string rec = i == 2 ? "run-1.rec" : "run-" + std::to_string(i) + ".rec";
        fs::create_directories(folder);
        touch(rec);
        const auto r = scores::enter(folder, "gallery", game(i * 10, "2026-12-10T14:00:0" + std::to_string(i % 10) + "Z", rec));
        EXPECT_TRUE(r.kept) << r.not_kept;
        EXPECT_EQ(r.place, 1) << "each higher than those before";
    }
    touch("run-11.rec");
    // 5 points is below all ten, so place 0, not kept, and the table still holds ten.
    auto r = scores::enter(folder, "gallery", game(5, "2026-12-11T00:00:00Z", "run-11.rec"));
    EXPECT_EQ(r.place, 0);
    EXPECT_FALSE(r.kept);
    EXPECT_EQ(scores::load(folder, "gallery").entries.size(), 10u);

    // run-1.rec is named by the games of 10 and 20 points: the first to go
    // leaves it.
    r = scores::enter(folder, "gallery", game(500, "2026-12-11T00:00:00Z", "run-12.rec"));
    // The 500 drops the game of 10, but the game of 20 still names run-1.rec, so the file stays.
    EXPECT_EQ(r.place, 1);
    EXPECT_TRUE(fs::exists(folder + "/run-1.rec"));
    // One being written by a running game stays when it drops out.
    const int writing = open((folder + "/run-1.rec").c_str(), O_RDONLY);
    scores::hold(writing);
    r = scores::enter(folder, "gallery", game(600, "2026-12-11T00:00:01Z", "run-13.rec"));
    EXPECT_TRUE(fs::exists(folder + "/run-1.rec"));
    close(writing);
    // The 700 drops the game of 30, the only one naming run-3.rec, and nothing holds that file, so
    // it goes. The recordings of the new games (run-12 to run-14) are never made, and entering
    // does not need them.
    touch("run-3.rec");
    r = scores::enter(folder, "gallery", game(700, "2026-12-11T00:00:02Z", "run-14.rec"));
    EXPECT_FALSE(fs::exists(folder + "/run-3.rec"));
    // 10, 20 and 30 have gone; the other seven of the first ten remain below the three new games.
    EXPECT_EQ(scores_of(scores::load(folder, "gallery").entries),
              (std::vector<int>{700, 600, 500, 100, 90, 80, 70, 60, 50, 40}));
    EXPECT_TRUE(fs::exists(folder + "/run-4.rec"));
}

// Killed at any moment while it enters games, again and again, a program
// leaves the table as it was or as it became, whole: the ten best, every
// line read.
TEST_F(Folder, AProgramKilledWhileItEntersAGameLeavesTheTableWhole) {
    // Fills the table with ten games of 1 to 10 points before the child programs start entering.
    fs::create_directories(folder);
    for (int i = 1; i <= 10; ++i) scores::enter(folder, "gallery", game(i));
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child never leaves this loop: it ends only by the SIGKILL below. Its scores start at
        // 1000 times the round plus one, above every score of earlier rounds, so each game enters
        // the table and is written.
        if (child == 0) {
            // Each ranks first, and is written.
            for (int score = 1000 * (round + 1);; ++score) scores::enter(folder, "gallery", game(score));
        }
        // Kills the child after a random wait of 0 to 3000 microseconds, so the kill lands at a
        // different moment of writing each round.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        // After each kill the table must read with no warning and hold exactly ten games,
        // whichever write was cut off.
        const scores::Table left = scores::load(folder, "gallery");
        ASSERT_EQ(left.warnings, std::vector<std::string>{}) << "round " << round;
        ASSERT_EQ(left.entries.size(), 10u) << "round " << round;
    }
}

// What crashed runs left behind goes at a later start: a run's recording
// that no entry names and no program writes, once it is older than a few
// seconds. Anything else in the folder stays.
TEST_F(Folder, TidyingRemovesTheRecordingsOfRunsThatNothingNamesOrWrites) {
    fs::create_directories(folder);
    // A run's recording name is built from a time in seconds and a number; the expected name is
    // fixed so that the names touched below follow the same form.
    const std::string named = scores::new_run_name(1765375200, 41);
    EXPECT_EQ(named, "run-20251210T140000Z-41.rec");
    ASSERT_TRUE(scores::enter(folder, "gallery", game(10, "2026-12-10T14:00:00Z", named)).kept);
    for (const char* name : {"run-20251210T140000Z-41.rec", "run-20251210T140000Z-42.rec", "run-20251210T140000Z-43.rec",
                             "run-new.rec", "mine.rec", "run-notes.txt"})
        touch(name);
    // Five minutes back is past the few seconds tidy waits. run-new.rec keeps its new time, so it
    // is too young to go.
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {"run-20251210T140000Z-41.rec", "run-20251210T140000Z-42.rec", "run-20251210T140000Z-43.rec",
                             "mine.rec", "run-notes.txt"})
        fs::last_write_time(folder + "/" + name, old);
    // Holds run-…-43.rec as a running game would. After tidying, only run-…-42.rec has gone: it
    // follows the run form, is old, no entry names it and nothing holds it. 41 is named, 43 is
    // held, run-new.rec is young, and mine.rec and run-notes.txt are not run recordings. The
    // folder also holds the table and its lock file, made by entering.
    const int writing = open((folder + "/run-20251210T140000Z-43.rec").c_str(), O_RDONLY);
    scores::hold(writing);

    scores::tidy(folder, "gallery");
    std::set<std::string> left;
    for (const auto& f : fs::directory_iterator(folder)) left.insert(f.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"run-20251210T140000Z-41.rec", "run-20251210T140000Z-43.rec", "run-new.rec",
                                           "mine.rec", "run-notes.txt", "scores", "scores.lock"}));
    // The run's own, at its end, whatever its age; not while it is written.
    scores::tidy(folder, "gallery", "run-20251210T140000Z-43.rec");
    // Tidying names run-…-43.rec as the run's own, but it is still held, so it stays.
    EXPECT_TRUE(fs::exists(folder + "/run-20251210T140000Z-43.rec"));
    close(writing);
    // Once named as the run's own, run-new.rec goes although it is new; after close, run-…-43.rec
    // goes too. The named recording is never removed.
    scores::tidy(folder, "gallery", "run-new.rec");
    scores::tidy(folder, "gallery", "run-20251210T140000Z-43.rec");
    EXPECT_FALSE(fs::exists(folder + "/run-new.rec"));
    EXPECT_FALSE(fs::exists(folder + "/run-20251210T140000Z-43.rec"));
    EXPECT_TRUE(fs::exists(folder + "/" + named));
}

// A table that cannot be written over, and a folder that cannot be
// written: nothing kept, one line why, and what was there stays.
TEST_F(Folder, ATableOfANewerVersionOrAFolderThatCannotBeWrittenIsLeftAsItIs) {
    fs::create_directories(folder);
    const std::string newer = "arcade-scores 2\ngame gallery\nbest 5 2026-12-10T14:03:11Z 1 1 -\n";
    std::ofstream(folder + "/scores") << newer;
    // Against a newer table, the game would be 1st, yet it is not kept. The table's one warning is
    // the version one, not_kept says where it could not be kept, and the file is left byte for
    // byte.
    auto r = scores::enter(folder, "gallery", game(50));
    EXPECT_EQ(r.place, 1);
    EXPECT_FALSE(r.kept);
    ASSERT_EQ(r.table.warnings.size(), 1u);
    EXPECT_NE(r.not_kept.find("the score could not be kept in " + folder), std::string::npos) << r.not_kept;
    std::stringstream text;
    text << std::ifstream(folder + "/scores").rdbuf();
    EXPECT_EQ(text.str(), newer);

    std::ofstream(root + "/file") << "";  // where the folder would be
    // A path that runs through a regular file cannot be made into a folder, so nothing is kept and
    // the reason names the folder asked for.
    r = scores::enter(root + "/file/arcade", "gallery", game(50));
    EXPECT_FALSE(r.kept);
    EXPECT_NE(r.not_kept.find("the score could not be kept in " + root + "/file/arcade"), std::string::npos)
        << r.not_kept;
}

// Programs that end games at the same time take their turns: every game
// that ranks is in the table. Their scores come down game by game, so that
// the first games (those that race most) are the best, and one lost shows.
TEST_F(Folder, ProgramsEndingGamesAtOnceKeepEveryGameThatRanks) {
    // Program p's game g scores 1000 - (g*4 + p), so the hundred games have the hundred scores
    // 1000 down to 901, with no two alike. The ten best, 1000 to 991, are the first three games of
    // each program (program 1's third is 1000 - 9 = 991), entered while all four race; a lost one
    // leaves a gap.
    constexpr int programs = 4, games = 25;
    std::vector<pid_t> children;
    for (int p = 0; p < programs; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int g = 0; g < games; ++g) {
                const auto r = scores::enter(folder, "gallery", game(1000 - (g * programs + p)));
                // _exit ends the child without the exit handlers it shares with the test program.
                // A nonzero status tells the parent that some game was not kept.
                if (!r.not_kept.empty()) _exit(1);
            }
            _exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Exit status 0 means every enter in that child kept its game or had no reason to report.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto t = scores::load(folder, "gallery");
    EXPECT_TRUE(t.warnings.empty());
    EXPECT_EQ(scores_of(t.entries), (std::vector<int>{1000, 999, 998, 997, 996, 995, 994, 993, 992, 991}));
    std::set<std::string> left;
    for (const auto& f : fs::directory_iterator(folder)) left.insert(f.path().filename());
    // Only the table and its lock remain: no temporary files are left by any write.
    EXPECT_EQ(left, (std::set<std::string>{"scores", "scores.lock"})) << "no new file left behind";
}

// XDG_DATA_HOME is used only when it is absolute; otherwise the folder is under HOME/.local/share,
// and with neither set it is empty. HOME is put back as it was if it was set; XDG_DATA_HOME is
// left unset.
TEST(TableFolder, IsXdgDataHomeOrDotLocalShare) {
    const struct {
        const char* home;
        const char* xdg;
        const char* folder;
    } cases[] = {
        {"/home/ann", "/home/ann/data", "/home/ann/data/arcade/rush"},
        {"/home/ann", nullptr, "/home/ann/.local/share/arcade/rush"},
        {"/home/ann", "relative", "/home/ann/.local/share/arcade/rush"},
        {nullptr, nullptr, ""},
    };
    const char* home = std::getenv("HOME");
    const std::string saved_home = home ? home : "";
    for (const auto& c : cases) {
        if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
        if (c.xdg) setenv("XDG_DATA_HOME", c.xdg, 1); else unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(scores::folder_for("rush"), c.folder);
    }
    unsetenv("XDG_DATA_HOME");
    if (home) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
