// The command line of a game, and the file in which it keeps the player's
// choice: read back as written, refused whole where it is not, never left
// half written.
#include "settings.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Puts a program name first so that the list reads as argv does, with options from index 1; the
// vector lives through the call, so the pointers handed to parse stay valid.
settings::Command parse(std::vector<const char*> args) {
    args.insert(args.begin(), "game");
    return settings::parse(static_cast<int>(args.size()), args.data());
}

// A refused line is checked only for a part of its reason, so the words around that part may
// change; an accepted line is checked field by field.
TEST(CommandLine, TakesTheOptionsAndRefusesAnythingElse) {
    const struct {
        std::vector<const char*> args;
        std::optional<int> scale;
        std::optional<bool> fullscreen;
        bool help;
        const char* error;  // a part of the reason, or "" for none
        // The defaults let most cases leave out from, scores and best; the aggregate then fills
        // them with 1, false and false.
        int from = 1;
        bool scores = false;
        bool best = false;
    } cases[] = {
        {{}, {}, {}, false, ""},
        {{"--scale", "2"}, 2, {}, false, ""},
        {{"--scale=8"}, 8, {}, false, ""},
        {{"--scale", "1", "--fullscreen"}, 1, true, false, ""},
        {{"--fullscreen", "--window"}, {}, false, false, ""},
        {{"--help"}, {}, {}, true, ""},
        {{"--scale", "0"}, {}, {}, false, "not '0'"},
        {{"--scale", "9"}, {}, {}, false, "not '9'"},
        {{"--scale", "two"}, {}, {}, false, "not 'two'"},
        {{"--scale", "-2"}, {}, {}, false, "not '-2'"},
        {{"--scale", "2.0"}, {}, {}, false, "not '2.0'"},
        {{"--scale="}, {}, {}, false, "not ''"},
        {{"--scale"}, {}, {}, false, "needs a number"},
        {{"--full"}, {}, {}, false, "unknown option '--full'"},
        {{"2"}, {}, {}, false, "unknown option '2'"},
        // A reason stays one line, whatever the argument holds.
        {{"--x\n2\t\x1b\\"}, {}, {}, false, "unknown option '--x\\n2\\t\\x1b\\\\'"},
        {{"--scale", "\n"}, {}, {}, false, "not '\\n'"},
        // The best games.
        {{"--scores"}, {}, {}, false, "", 1, true},
        {{"--replay", "a.rec", "--from", "4000"}, {}, {}, false, "", 4000},
        {{"--from=12", "--replay=a.rec", "--fast"}, {}, {}, false, "", 12},
        {{"--from", "40"}, {}, {}, false, "--from goes with --replay"},
        {{"--from", "1"}, {}, {}, false, "--from goes with --replay"},
        {{"--replay", "a.rec", "--from", "0"}, {}, {}, false, "not '0'"},
        {{"--replay", "a.rec", "--from", "-5"}, {}, {}, false, "not '-5'"},
        {{"--replay", "a.rec", "--from", "4,000"}, {}, {}, false, "not '4,000'"},
        {{"--replay", "a.rec", "--from", "9999999999"}, {}, {}, false, "not '9999999999'"},
        {{"--replay", "a.rec", "--from"}, {}, {}, false, "not ''"},
        {{"--scores", "--record", "b.rec"}, {}, {}, false, "--scores goes with no other option"},
        {{"--scores", "--replay", "b.rec"}, {}, {}, false, "--scores goes with no other option"},
        {{"--best", "--scale", "2"}, 2, {}, false, "", 1, false, true},
        {{"--fullscreen", "--best"}, {}, true, false, "", 1, false, true},
        {{"--best", "--scores"}, {}, {}, false, "--scores goes with no other option"},
        {{"--best", "--replay", "b.rec"}, {}, {}, false, "--best goes with"},
        {{"--record", "b.rec", "--best"}, {}, {}, false, "--best goes with"},
    };
    for (const auto& c : cases) {
        std::string line;
        // Rebuilds the line as typed, so that a failing case names itself in the trace, as in
        // "game --scale 2".
        for (const char* a : c.args) line += std::string(" ") + a;
        SCOPED_TRACE("game" + line);
        const settings::Command got = parse(c.args);
        // A non-empty error part marks a case that must be refused; testing the first character is
        // enough to tell "" apart.
        if (*c.error) {
            EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
            continue;
        }
        // An accepted line must leave error empty, because "" is what tells a caller that nothing
        // was refused.
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.scale, c.scale);
        EXPECT_EQ(got.fullscreen, c.fullscreen);
        EXPECT_EQ(got.help, c.help);
        EXPECT_EQ(got.from, c.from);
        EXPECT_EQ(got.scores, c.scores);
        EXPECT_EQ(got.best, c.best);
    }
}

// The command line wins field by field over the remembered choice, a scale alone asks for a
// window, and mute stays on where either side asks for it.
TEST(CommandLine, HoldsOverTheRememberedChoiceForThisRun) {
    // Both leave mute at its default of false, so the mute cases below differ only in mute.
    const settings::Choice full{3, true}, window{3, false};
    const struct {
        std::vector<const char*> args;
        settings::Choice remembered, run;
    } cases[] = {
        {{}, full, full},
        {{"--window"}, full, {3, false}},
        {{"--fullscreen"}, window, {3, true}},
        // A scale asks for a window of that scale, unless the line asks for
        // the full screen too.
        {{"--scale", "2"}, full, {2, false}},
        {{"--scale", "2", "--fullscreen"}, window, {2, true}},
        // Muted where the player muted it, or for this run.
        {{"--mute"}, window, {3, false, true}},
        {{"--scale", "1"}, {3, true, true}, {1, false, true}},
    };
    // Each case is parsed afresh and compared as a whole Choice with the defaulted operator==.
    for (const auto& c : cases) EXPECT_EQ(settings::for_this_run(c.remembered, parse(c.args)), c.run);
}

// Each part only has to appear somewhere in the text; neither order nor layout is checked, and the
// paths are expected as written, with the variables unexpanded.
TEST(CommandLine, UsageNamesEveryOptionAndKey) {
    const std::string usage = settings::usage("arcade-snake", "snake");
    for (const char* part : {"usage: arcade-snake ", "--scale N", "--fullscreen", "--window", "--help", "F11", "Alt+Enter",
                             "Ctrl", "--mute", "M mutes", "$XDG_CONFIG_HOME/arcade/snake.conf", "--scores", "--best", "--from STEP",
                             "$XDG_DATA_HOME/arcade/snake/"})
        EXPECT_NE(usage.find(part), std::string::npos) << part;
}

// Gives each test its own empty folder, so that tests neither share a file nor touch the player's
// own; path lies in an arcade subfolder that does not exist yet, which save must make.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/settings-test-XXXXXX";
        // mkdtemp fills in the XXXXXX of dir in place and returns null where it fails; the ASSERT
        // then stops the test before it runs with an empty folder.
        ASSERT_NE(mkdtemp(dir), nullptr);
        folder = dir;
        path = folder + "/arcade/gallery.conf";
    }
    // Removes the whole tree, including the folders that some tests put where the file would be.
    void TearDown() override { fs::remove_all(folder); }
    // Puts raw text at path without going through save, so that load can be handed files the game
    // would never write.
    void write(const std::string& text) {
        fs::create_directories(folder + "/arcade");
        std::ofstream(path) << text;
    }
    std::string folder, path;
};

TEST_F(SettingsFile, IsReadBackAsWrittenAndMakesItsFolder) {
    std::string warning;
    bool kept = true;
    // kept starts out true, so the test sees load set it to false instead of leaving it alone.
    EXPECT_EQ(settings::load(path, warning, &kept), settings::Choice{}) << "no file: the defaults";
    EXPECT_EQ(warning, "") << "no file is no fault";
    EXPECT_FALSE(kept) << "no file is no choice kept";
    // Covers both ends of the scale range and each flag on and off; each save replaces the file
    // that the one before left.
    for (const settings::Choice c : {settings::Choice{1, false}, {5, true, true}, {8, false, false}, {2, false, true}}) {
        ASSERT_TRUE(settings::save(path, c, warning)) << warning;
        EXPECT_EQ(settings::load(path, warning, &kept), c);
        EXPECT_EQ(warning, "");
        EXPECT_TRUE(kept);
    }
    // The first entry the folder lists must be the file itself; a temporary file left over from
    // save's swap could show up here instead.
    EXPECT_EQ(fs::directory_iterator(folder + "/arcade")->path(), path) << "the new file took the old one's place";
}

TEST_F(SettingsFile, ThatIsBadGivesTheDefaultsAndOneWarningAndIsLeftAlone) {
    const struct {
        const char* name;
        std::string text;
        // The part that the warning must hold: a line's number where that line is wrong, or a
        // general reason where the file as a whole is not as the game writes it.
        const char* says;
    } cases[] = {
        {"empty", "", "is not as this game writes it"},
        {"half written", "version=1\nscale=", "line 2"},
        {"a scale too large", "version=1\nscale=9\nfullscreen=no\n", "line 2"},
        {"a word for a scale", "version=1\nscale=two\nfullscreen=no\n", "line 2"},
        {"no version", "scale=2\nfullscreen=no\n", "is not as this game writes it"},
        {"an unknown key", "version=1\nscale=2\nfullscreen=no\ncolour=red\n", "line 4"},
        {"a key twice", "version=1\nscale=2\nscale=3\nfullscreen=no\n", "line 3"},
        {"no equals sign", "version=1\nscale 2\nfullscreen=no\n", "line 2"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), "line 1"},
        {"newer", "version=3\nscale=2\nfullscreen=no\nmute=no\nshader=crt\n", "newer version of the game (version 3)"},
        {"no mute in version 2", "version=2\nscale=2\nfullscreen=no\n", "is not as this game writes it"},
        {"a mute in version 1", "version=1\nscale=2\nfullscreen=no\nmute=yes\n", "is not as this game writes it"},
        {"a mute of neither", "version=2\nscale=2\nfullscreen=no\nmute=maybe\n", "line 4"},
        {"a line without end", "version=1\nscale=2\nfullscreen=no\n#" + std::string(1 << 20, 'x'),
         "larger than it writes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        std::string warning;
        bool kept = true;
        // Any fault gives the whole defaults, even where the lines before it were good.
        EXPECT_EQ(settings::load(path, warning, &kept), settings::Choice{});
        EXPECT_FALSE(kept) << "a file that does not read keeps no choice";
        // The warning must name the file, so the player can find it, and must give this case's
        // reason.
        EXPECT_NE(warning.find(path), std::string::npos) << warning;
        EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
        // One line, even for the binary case, whose bytes hold a \r and a \n.
        EXPECT_EQ(warning.find('\n'), std::string::npos) << "one line";
        // Read back in binary so that the NUL and \r bytes compare exactly; load must neither
        // rewrite nor remove a bad file.
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text) << "left as it was";
    }
}

TEST_F(SettingsFile, OfTheVersionBeforeMuteIsReadWithTheSoundsOn) {
    // A version 1 file, its comment line included, has no mute key; it must load with scale 3,
    // full screen on and mute off.
    write("# How this game is shown, as last chosen with its keys.\nversion=1\nscale=3\nfullscreen=yes\n");
    std::string warning;
    EXPECT_EQ(settings::load(path, warning), (settings::Choice{3, true, false}));
    EXPECT_EQ(warning, "");
}

TEST_F(SettingsFile, ThatCannotBeReadGivesTheDefaultsAndAWarning) {
    // Something exists at the path but cannot be read as a file, so load takes the failed-read
    // branch and not the no-file one.
    fs::create_directories(path);  // a folder where the file should be
    std::string warning;
    EXPECT_EQ(settings::load(path, warning), settings::Choice{});
    EXPECT_NE(warning.find(path), std::string::npos) << warning;
}

TEST_F(SettingsFile, ThatCannotBeWrittenIsSaidAndTheOldOneStays) {
    // A file where the folder should be: no folder can be made (as root
    // too, whom no permission stops).
    std::ofstream(folder + "/arcade") << "not a folder";
    std::string warning;
    // arcade is a plain file, so the folder cannot be made and save must fail.
    EXPECT_FALSE(settings::save(path, {2, false}, warning));
    EXPECT_NE(warning.find(path), std::string::npos) << warning;
    // Besides naming the file, the warning must tell the player that the choice still holds for
    // this run.
    EXPECT_NE(warning.find("holds for this run"), std::string::npos) << warning;

    // A folder in the file's place: it cannot be replaced.
    fs::remove(folder + "/arcade");
    // Leaves an empty folder named gallery.conf, and the new file cannot take its place.
    fs::create_directories(path);
    EXPECT_FALSE(settings::save(path, {2, false}, warning));
    EXPECT_TRUE(fs::is_directory(path));
    // Exactly one entry, that folder, may remain: save must not leave its new file behind when the
    // swap fails.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder + "/arcade"), {}), 1) << "no new file left beside it";
}

// Killed at any moment while it saves, again and again, the program leaves
// the old choice or the new, whole, and nothing else that is read.
TEST_F(SettingsFile, AProgramKilledWhileItSavesLeavesAWholeFile) {
    const settings::Choice a{2, false}, b{7, true};
    std::string warning;
    // Starts from a whole file holding a, so after any kill the file must read as a or b.
    ASSERT_TRUE(settings::save(path, a, warning));
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 40; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::string w;
            // The child saves b, then a, then b and so on without end and never returns; only the
            // SIGKILL stops it, at some point inside a save.
            for (int i = 0;; ++i) settings::save(path, i % 2 ? a : b, w);
        }
        // A random wait of up to 3 ms moves the point in a save where the kill lands, from one
        // round to the next.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
        kill(child, SIGKILL);
        // Reaps the child, so it is dead before the file is read and no save can run during the
        // check.
        waitpid(child, nullptr, 0);
        const settings::Choice left = settings::load(path, warning);
        // An empty warning shows that the file read whole; ASSERT stops at the first bad round and
        // names it.
        ASSERT_EQ(warning, "") << "round " << round;
        ASSERT_TRUE(left == a || left == b) << "round " << round;
    }
}

TEST(DesktopScale, IsTheNearestWholeScaleOfTheFirstSourceThatSays) {
    const struct {
        const char* resources;
        const char* gdk;
        const char* qt;
        int scale;
    } cases[] = {
        {"", nullptr, nullptr, 1},
        {"Xft.dpi:\t96\n", nullptr, nullptr, 1},
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", nullptr, nullptr, 2},
        {"Xft.dpi: 144", nullptr, nullptr, 2},    // 1.5: a half rounds up
        {"Xft.dpi:\t143\n", nullptr, nullptr, 1},
        {"Xft.dpi:\t288\n", nullptr, nullptr, 3},
        {"Xft*dpi:\t192\n", nullptr, nullptr, 2},
        {"Xft.dpi:\t1536\n", nullptr, nullptr, 8},   // never above the largest scale
        {"Xft.dpi:\t20\n", nullptr, nullptr, 1},     // never below 1
        // The X resources come first; a source that does not say, the next.
        {"Xft.dpi:\t96\n", "2", "3", 1},
        {"", "2", "3", 2},
        {"", nullptr, "1.5", 2},
        {"", "", "1.25", 1},
        {"Xft.dpi:\tlarge\n", "two", "3", 3},
        {"Xft.dpi:\t0\n", "-2", "0", 1},
        {"Xcursor.size:\t48\n", nullptr, nullptr, 1},
    };
    // Worked example: Xft.dpi 144 is 144/96 = 1.5, a half, so 2; 143 gives about 1.49, so 1; a
    // value that is no number, or is not positive, passes to the next source, so "large" and "two"
    // give QT's 3.
    for (const auto& c : cases)
        EXPECT_EQ(settings::desktop_scale(c.resources, c.gdk, c.qt), c.scale)
            << "resources \"" << c.resources << "\", GDK_SCALE " << (c.gdk ? c.gdk : "unset") << ", QT_SCALE_FACTOR "
            << (c.qt ? c.qt : "unset");
}

TEST(SettingsFolder, IsXdgConfigHomeOrDotConfig) {
    const char* home = std::getenv("HOME");
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Copies the old values now, because a later setenv may change the memory that getenv's
    // pointers point to.
    const std::string saved_home = home ? home : "", saved_xdg = xdg ? xdg : "";
    const struct {
        const char *home, *xdg, *file;
    } cases[] = {
        {"/home/ann", "/home/ann/cfg", "/home/ann/cfg/arcade/rush.conf"},
        {"/home/ann", nullptr, "/home/ann/.config/arcade/rush.conf"},
        {"/home/ann", "", "/home/ann/.config/arcade/rush.conf"},
        {"/home/ann", "relative/cfg", "/home/ann/.config/arcade/rush.conf"},  // not absolute: not used
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        if (c.home) setenv("HOME", c.home, 1); else unsetenv("HOME");
        if (c.xdg) setenv("XDG_CONFIG_HOME", c.xdg, 1); else unsetenv("XDG_CONFIG_HOME");
        // file_for reads the environment on each call, so each case sees the variables it just
        // set.
        EXPECT_EQ(settings::file_for("rush"), c.file) << (c.xdg ? c.xdg : "(unset)");
    }
    // Puts each variable back as it was, unset where it had been unset, so that later tests see
    // the environment unchanged.
    if (home) setenv("HOME", saved_home.c_str(), 1); else unsetenv("HOME");
    if (xdg) setenv("XDG_CONFIG_HOME", saved_xdg.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
