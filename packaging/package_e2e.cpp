// The Debian package, built as a user would build it, checked by lintian,
// unpacked into a folder of its own: its layout, menu entries, metadata and
// the hardening of its programs, and a game started from there.
#include "xdrive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace xdrive;

// Runs a shell command; its output and exit status.
std::pair<std::string, int> shell(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return {"popen failed", -1};
    char chunk[4096];
    while (size_t n = std::fread(chunk, 1, sizeof chunk, p)) out.append(chunk, n);
    int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto [out, status] = shell("cd '" BUILD_DIR "' && cpack -B '" BUILD_DIR "/package-test'");
        ASSERT_EQ(status, 0) << out;
        for (const auto& entry : fs::directory_iterator(BUILD_DIR "/package-test"))
            if (entry.path().extension() == ".deb") deb = entry.path();
        ASSERT_FALSE(deb.empty()) << out;
        root = fs::path(BUILD_DIR) / "package-test" / "root";
        fs::remove_all(root);
        auto [x_out, x_status] = shell("dpkg -x '" + deb.string() + "' '" + root.string() + "'");
        ASSERT_EQ(x_status, 0) << x_out;
    }
    static inline fs::path deb, root;
};

// lintian, down to its pedantic remarks: no error, and nothing of the
// AppStream metadata (each release's lintian checks it in its own way).
TEST_F(Package, LintianFindsNoErrorAndNoAppStreamProblem) {
    auto [out, status] =
        shell("lintian --display-level '>=pedantic' --display-experimental --fail-on error '" + deb.string() + "'");
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("appstream"), std::string::npos) << out;
}

// Debian's games layout: the programs in /usr/games, the package in the
// section games.
TEST_F(Package, IsLaidOutAsDebianGames) {
    EXPECT_EQ(shell("dpkg-deb -f '" + deb.string() + "' Section").first, "games\n");
    EXPECT_FALSE(fs::exists(root / "usr/bin"));
    auto [deps, status] = shell("dpkg-deb -f '" + deb.string() + "' Depends");
    EXPECT_NE(deps.find("liballegro4.4"), std::string::npos) << deps;
}

// Each menu entry is valid, and its program, icon, manual page and AppStream
// metadata are there under the entry's own name, arcade-<game>.
TEST_F(Package, EveryMenuEntryHasItsProgramIconManualAndMetadata) {
    int games = 0;
    for (const auto& entry : fs::directory_iterator(root / "usr/share/applications")) {
        const std::string name = entry.path().stem();
        ++games;
        EXPECT_EQ(name.rfind("arcade-", 0), 0u) << name;
        auto [out, status] = shell("desktop-file-validate '" + entry.path().string() + "'");
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "") << out;
        const std::string text = shell("cat '" + entry.path().string() + "'").first;
        for (const std::string key : {"Exec=", "Icon=", "StartupWMClass="})
            EXPECT_NE(text.find("\n" + key + name + "\n"), std::string::npos) << key << " in " << text;
        EXPECT_EQ(access((root / "usr/games" / name).c_str(), X_OK), 0) << name;
        EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor/64x64/apps" / (name + ".png"))) << name;
        EXPECT_TRUE(fs::exists(root / "usr/share/man/man6" / (name + ".6.gz"))) << name;
        const std::string game = name.substr(std::string("arcade-").size());
        EXPECT_TRUE(fs::exists(root / "usr/share/metainfo" / ("org.example.arcade." + game + ".metainfo.xml")))
            << name;
    }
    EXPECT_GE(games, 1);
}

// The remarks of an appstreamcli validation ("W: <id>:<line>: <tag> [<what>]",
// one a line) that are not accepted. Accepted, each for its reason:
// - url-homepage-missing (AppStream 1.0 on, Debian 13): the project has no
//   home page, and the metadata names no address that is not its own;
// - unknown-tag developer (AppStream 0.16, Debian 12): the developer element,
//   which AppStream 1.0 asks for in place of developer_name, is newer than 0.16.
std::string unaccepted_remarks(const std::string& out) {
    static const std::regex remark(R"(\s*[EWIP]: \S+: (.*))");
    std::string unaccepted;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, remark)) continue;
        if (m[1] != "url-homepage-missing" && m[1] != "unknown-tag developer") unaccepted += line + "\n";
    }
    return unaccepted;
}

// Validates with appstreamcli: passed, or with accepted remarks only.
void expect_valid(const std::string& validation) {
    auto [out, status] = shell("appstreamcli " + validation + " --strict --pedantic --no-net");
    EXPECT_TRUE(status == 0 || (status == 3 && out.find("Validation failed") != std::string::npos)) << out;
    EXPECT_EQ(unaccepted_remarks(out), "") << out;
}

// Only the remarks named above are accepted, whatever their severity.
TEST(AppStreamRemarks, OnlyTheNamedOnesAreAccepted) {
    EXPECT_EQ(unaccepted_remarks("W: org.example.arcade.rush:~: url-homepage-missing\n"
                                 "I: org.example.arcade.rush:24: unknown-tag developer\n"
                                 "  W: org.example.arcade.chase:~: url-homepage-missing\n"
                                 "Validation failed: warnings: 2, infos: 1\n"),
              "");
    for (const std::string other : {"I: org.example.arcade.rush:24: unknown-tag developers",
                                    "I: org.example.arcade.rush:9: unknown-tag url",
                                    "W: org.example.arcade.rush:~: url-homepage-missing-too",
                                    "E: org.example.arcade.rush:~: developer-info-missing",
                                    "  P: org.example.arcade.rush:~: developer-name-tag-deprecated"})
        EXPECT_EQ(unaccepted_remarks("W: org.example.arcade.rush:~: url-homepage-missing\n" + other + "\n"),
                  other + "\n");
}

// The AppStream metadata, as a software centre reads it: each file valid
// with no remark but those accepted above, pedantic ones included, named
// after its ID, and the whole tree too (each launchable menu entry there).
TEST_F(Package, AppStreamMetadataValidates) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(root / "usr/share/metainfo")) {
        ++files;
        expect_valid("validate '" + entry.path().string() + "'");
        const std::string id = entry.path().stem().stem();  // org.example.arcade.<game>
        const std::string text = shell("cat '" + entry.path().string() + "'").first;
        EXPECT_NE(text.find("<id>" + id + "</id>"), std::string::npos) << text;
        const std::string name = "arcade-" + id.substr(id.rfind('.') + 1);
        EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + name + ".desktop</launchable>"),
                  std::string::npos) << text;
    }
    EXPECT_GE(files, 1);
    expect_valid("validate-tree '" + root.string() + "'");
}

// Every program hardened as Debian's dpkg-buildflags hardens: bound at
// start-up (BIND_NOW) with read-only relocations (GNU_RELRO), a stack
// protector, and the C library's checked variant of any call that has one
// (as lintian judges: at least one __*_chk where the program calls a
// function that has such a variant); and stripped.
TEST_F(Package, EveryProgramIsHardenedAndStripped) {
    const std::set<std::string> fortifiable = {
        "fgets",    "fprintf", "fread",   "getcwd",   "poll",    "printf",  "read",
        "readlink", "realpath", "snprintf", "sprintf", "stpcpy",  "strcat",  "strcpy",
        "strncat",  "strncpy", "vfprintf", "vprintf", "vsnprintf", "vsprintf"};
    int programs = 0;
    for (const auto& entry : fs::directory_iterator(root / "usr/games")) {
        const std::string program = entry.path().string(), name = entry.path().filename();
        ++programs;
        const std::string dynamic = shell("readelf -dW '" + program + "'").first;
        EXPECT_TRUE(dynamic.find("(BIND_NOW)") != std::string::npos ||
                    dynamic.find("Flags: NOW") != std::string::npos) << name << dynamic;
        EXPECT_NE(shell("readelf -lW '" + program + "'").first.find("GNU_RELRO"), std::string::npos) << name;
        EXPECT_EQ(shell("readelf -SW '" + program + "'").first.find(".symtab"), std::string::npos)
            << name << " is not stripped";

        // The undefined dynamic symbols: "Num: Value Size Type Bind Vis UND name@version (n)".
        bool stack_protector = false;
        std::set<std::string> unchecked, checked;
        std::istringstream symbols(shell("readelf --dyn-syms -W '" + program + "'").first);
        for (std::string line; std::getline(symbols, line);) {
            std::istringstream fields(line);
            std::string field[8];
            for (std::string& f : field) fields >> f;
            if (field[6] != "UND") continue;
            const std::string symbol = field[7].substr(0, field[7].find('@'));
            if (symbol == "__stack_chk_fail")
                stack_protector = true;
            else if (symbol.starts_with("__") && symbol.ends_with("_chk"))
                checked.insert(symbol);
            else if (fortifiable.count(symbol))
                unchecked.insert(symbol);
        }
        EXPECT_TRUE(stack_protector) << name << " has no stack protector";
        if (!unchecked.empty()) {
            EXPECT_FALSE(checked.empty()) << name << " calls " << *unchecked.begin()
                                          << " and no checked variant of any call";
        }
    }
    EXPECT_GE(programs, 1);
}

// Installed under another name, the program keeps its window's title, and
// its class is the one that its menu entry names (StartupWMClass).
TEST_F(Package, AGameStartsFromTheUnpackedPackage) {
    fs::path program = root / "usr/games/arcade-rush";
    if (!fs::exists(program)) GTEST_SKIP() << "this build has no rush";
    Game game(program.string());
    ASSERT_TRUE(game.wait_window());
    EXPECT_EQ(game.window_title(), "rush");
    EXPECT_EQ(game.window_class(), "arcade-rush/arcade-rush");
    std::string why;
    EXPECT_TRUE(game.wait_until(
        [&](const Image& im) { return shows_text(im, 560, 0, "0 points", {255, 255, 255}, &why); }, 10s))
        << why;
    game.move(200, 150);
    EXPECT_TRUE(game.wait_until([](const Image& im) { return near(im.at(200, 150), {0, 128, 255}); }, 10s));
}

}  // namespace
