// The games installed from the build (cmake --install, as debhelper installs
// them into the package) into a folder of their own: their layout, menu
// entries, icons, metadata, and a game started from there. And the Debian
// packages that ./make-package builds (dpkg-buildpackage, lintian), twice:
// the same bytes from two folders, at two times, with another umask and
// user name; the source package holding what git tracks alone; the games'
// programs hardened and stripped.
#include "pngwrite.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

// The games' Debian package in `folder` (not their debug symbols'), or an
// empty path where there is none.
fs::path deb_in(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".deb" && entry.path().filename().string().starts_with("arcade-games_"))
            return entry.path();
    return {};
}

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = fs::path(BUILD_DIR) / "package-test" / "root";
        fs::remove_all(root);
        auto [out, status] =
            shell("DESTDIR='" + root.string() + "' cmake --install '" BUILD_DIR "' --prefix /usr --strip");
        ASSERT_EQ(status, 0) << out;
    }
    static inline fs::path root;
};

// Debian's games layout: the programs in /usr/games, none in /usr/bin.
TEST_F(Package, IsLaidOutAsDebianGames) {
    EXPECT_TRUE(fs::exists(root / "usr/games"));
    EXPECT_FALSE(fs::exists(root / "usr/bin"));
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
        for (const char* size : {"64x64", "128x128", "256x256"})
            EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor" / size / "apps" / (name + ".png")))
                << name << " " << size;
        EXPECT_TRUE(fs::exists(root / "usr/share/man/man6" / (name + ".6.gz"))) << name;
        const std::string game = name.substr(std::string("arcade-").size());
        EXPECT_TRUE(fs::exists(root / "usr/share/metainfo" / ("org.example.arcade." + game + ".metainfo.xml")))
            << name;
    }
    EXPECT_GE(games, 1);
}

// Each game's icon in every size is its 64x64 picture with each pixel made
// a square of 2x2 or 4x4: as sharp as the pixel art it is, not blurred.
TEST_F(Package, LargerIconsAreTheSmallOneWithoutBlur) {
    int games = 0;
    for (const auto& entry : fs::directory_iterator(root / "usr/share/icons/hicolor/64x64/apps")) {
        ++games;
        const std::string name = entry.path().filename();
        const pngwrite::Picture small = pngwrite::read(entry.path());
        ASSERT_EQ(small.width, 64) << name;
        ASSERT_EQ(small.height, 64) << name;
        int opaque = 0;
        for (int i = 0; i < 64 * 64; ++i) opaque += small.rgba[i * 4 + 3] == 255;
        EXPECT_GT(opaque, 64 * 64 / 10) << name << " shows next to nothing";
        for (int scale : {2, 4}) {
            const int size = 64 * scale;
            const std::string folder = std::to_string(size) + "x" + std::to_string(size);
            const pngwrite::Picture large = pngwrite::read(root / "usr/share/icons/hicolor" / folder / "apps" / name);
            ASSERT_EQ(large.width, size) << folder << " " << name;
            ASSERT_EQ(large.height, size) << folder << " " << name;
            int off = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const int at = (y * size + x) * 4, from = ((y / scale) * 64 + x / scale) * 4;
                    for (int c = 0; c < 4; ++c) off += large.rgba[at + c] != small.rgba[from + c];
                }
            EXPECT_EQ(off, 0) << folder << " " << name << ": values that differ from the 64x64 icon's";
        }
    }
    EXPECT_GE(games, 1);
}

// A software centre's view: the catalog that AppStream composes from the
// package's files holds each game's icon at 64x64 and at 128x128, each the
// very picture of the package's icon of that size.
TEST_F(Package, SoftwareCentreCatalogHasEveryIconAt64And128) {
    const fs::path catalog = fs::path(BUILD_DIR) / "package-test" / "catalog";
    fs::remove_all(catalog);
    auto [out, status] = shell("appstreamcli compose --no-net --origin=arcade --result-root='" + catalog.string() +
                               "' '" + root.string() + "'");
    ASSERT_EQ(status, 0) << out;
    std::map<std::string, fs::path> cached;  // "128x128/org.example.arcade.rush.png": the file
    for (const auto& entry : fs::recursive_directory_iterator(catalog))
        if (entry.path().extension() == ".png")
            cached[entry.path().parent_path().filename().string() + "/" + entry.path().filename().string()] =
                entry.path();
    int games = 0;
    for (const auto& entry : fs::directory_iterator(root / "usr/share/metainfo")) {
        ++games;
        const std::string id = entry.path().stem().stem(), name = "arcade-" + id.substr(id.rfind('.') + 1);
        for (const std::string size : {"64x64", "128x128"}) {
            auto icon = cached.find(size + "/" + id + ".png");
            ASSERT_NE(icon, cached.end()) << "no " << size << " icon of " << id << " in the catalog\n" << out;
            const pngwrite::Picture shown = pngwrite::read(icon->second),
                                    packaged = pngwrite::read(root / "usr/share/icons/hicolor" / size / "apps" /
                                                              (name + ".png"));
            EXPECT_EQ(shown.width, packaged.width) << size << " " << id;
            EXPECT_TRUE(shown.rgba == packaged.rgba) << "the catalog's " << size << " icon of " << id
                                                     << " is not the package's";
        }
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
    // The release's date is the changelog's newest entry's, as YYYY-MM-DD.
    const std::string changelog = shell("cat '" SOURCE_DIR "/debian/changelog'").first;
    const size_t trailer = changelog.find("\n -- "), date_at = changelog.find(">  ", trailer);
    ASSERT_NE(date_at, std::string::npos) << changelog;
    const std::string entry_date = changelog.substr(date_at + 3, changelog.find('\n', date_at) - date_at - 3);
    auto [release_date, date_status] = shell("date -u -d '" + entry_date + "' +%F");
    ASSERT_EQ(date_status, 0) << release_date;
    release_date.pop_back();  // the newline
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
        EXPECT_NE(text.find("date=\"" + release_date + "\""), std::string::npos)
            << release_date << " in " << text;
    }
    EXPECT_GE(files, 1);
    expect_valid("validate-tree '" + root.string() + "'");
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

// Copies this source tree into `to`, its files new (the copy's own
// modification times), its git metadata with it, its build folders and
// screenshots left out.
void copy_source(const fs::path& to) {
    const fs::path from = SOURCE_DIR, build = fs::weakly_canonical(BUILD_DIR);
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string name = entry.path().filename();
        if (name.starts_with("build") || name == "screenshots" || fs::weakly_canonical(entry.path()) == build)
            continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
}

// The packages built by ./make-package as a user runs it (but for nocheck:
// the tests at build time make no difference to the packages), in two
// copies of the tree made a whole build apart, in folders of different
// names and depths, with another umask, time zone, locale and user name.
// Any lintian tag fails the build.
class PackageBuild : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        work = fs::path(BUILD_DIR) / "package-twice";
        fs::remove_all(work);
        const struct {
            const char* folder;
            const char* env;
        } builds[] = {
            {"one/arcade", "umask 022; export TZ=UTC LANG=C.UTF-8 USER=root LOGNAME=root"},
            {"the-other-place/deeper/arcade-games-source",
             "umask 077; export TZ=Pacific/Kiritimati LANG=C USER=someone-else LOGNAME=someone-else"},
        };
        auto last_copy = std::chrono::system_clock::now() - 1h;
        for (const auto& build : builds) {
            // Seconds apart at least, so that no file can share its time with its twin.
            while (std::chrono::system_clock::now() - last_copy < 2s) pause(100ms);
            last_copy = std::chrono::system_clock::now();
            const fs::path tree = work / build.folder;
            copy_source(tree);
            auto [out, status] = shell("cd '" + tree.string() + "' && " + build.env +
                                       " && env -u SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS=nocheck ./make-package");
            ASSERT_EQ(status, 0) << out;
            outputs.push_back(tree / "build-package");
        }
        unpacked = work / "unpacked";
        auto [out, status] = shell("dpkg -x '" + deb_in(outputs[0]).string() + "' '" + unpacked.string() + "'");
        ASSERT_EQ(status, 0) << out;
    }
    static void TearDownTestSuite() {
        if (!::testing::UnitTest::GetInstance()->Failed()) fs::remove_all(work);
    }
    static inline fs::path work, unpacked;
    static inline std::vector<fs::path> outputs;
};

TEST_F(PackageBuild, IsTheSameBytesFromAnotherFolderAtAnotherTime) {
    ASSERT_EQ(outputs.size(), 2u);
    int compared = 0;
    for (const auto& entry : fs::directory_iterator(outputs[0])) {
        const std::string name = entry.path().filename(), ext = entry.path().extension();
        if (ext != ".deb" && ext != ".dsc" && ext != ".xz") continue;
        ++compared;
        const std::string a = entry.path().string(), b = (outputs[1] / name).string();
        auto [out, status] = shell("cmp '" + a + "' '" + b + "'");
        EXPECT_EQ(status, 0) << name << ": " << out << "The packages are in " << work << "\n"
                             << (ext == ".deb" ? shell("bash -c \"diff <(dpkg-deb -c '" + a + "') <(dpkg-deb -c '" +
                                                       b + "')\"").first
                                               : "");
    }
    EXPECT_EQ(compared, 4) << "the .dsc, its tarball, the package and its debug symbols' package";
}

// The source package holds the files that git tracks, and nothing else (no
// build output, no .git), but for git's own .gitignore, which dpkg-source
// leaves out of every source package.
TEST_F(PackageBuild, SourceHoldsWhatGitTracksAlone) {
    const fs::path tree = outputs[0].parent_path();
    if (shell("cd '" + tree.string() + "' && git ls-files --error-unmatch make-package").second != 0)
        GTEST_SKIP() << "this tree is not a git checkout";
    std::string tarball;
    for (const auto& entry : fs::directory_iterator(outputs[0]))
        if (entry.path().extension() == ".xz") tarball = entry.path();
    ASSERT_FALSE(tarball.empty());
    auto [held, status] = shell("tar -tf '" + tarball + "' | grep -v '/$' | sed 's|^[^/]*/||' | sort");
    ASSERT_EQ(status, 0) << held;
    EXPECT_EQ(held, shell("cd '" + tree.string() + "' && git ls-files | grep -vx .gitignore | sort").first);
}

// Debian's games layout: the package in the section games, its programs in
// /usr/games, the libraries it needs named.
TEST_F(PackageBuild, IsLaidOutAsDebianGames) {
    const std::string deb = deb_in(outputs[0]);
    EXPECT_EQ(shell("dpkg-deb -f '" + deb + "' Section").first, "games\n");
    auto [deps, status] = shell("dpkg-deb -f '" + deb + "' Depends");
    for (const char* library : {"liballegro4.4", "libpulse0"}) EXPECT_NE(deps.find(library), std::string::npos) << deps;
    EXPECT_FALSE(fs::exists(unpacked / "usr/bin"));
    EXPECT_TRUE(fs::exists(unpacked / "usr/share/doc/arcade-games/copyright"));
}

// Every program of the package hardened as Debian's dpkg-buildflags hardens: bound at
// start-up (BIND_NOW) with read-only relocations (GNU_RELRO), a stack
// protector, and the C library's checked variant of any call that has one
// (as lintian judges: at least one __*_chk where the program calls a
// function that has such a variant); and stripped.
TEST_F(PackageBuild, EveryProgramIsHardenedAndStripped) {
    const std::set<std::string> fortifiable = {
        "fgets",    "fprintf", "fread",   "getcwd",   "poll",    "printf",  "read",
        "readlink", "realpath", "snprintf", "sprintf", "stpcpy",  "strcat",  "strcpy",
        "strncat",  "strncpy", "vfprintf", "vprintf", "vsnprintf", "vsprintf"};
    int programs = 0;
    for (const auto& entry : fs::directory_iterator(unpacked / "usr/games")) {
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

}  // namespace
