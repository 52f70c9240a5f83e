// The Debian package, built as a user would build it, checked by lintian,
// unpacked into a folder of its own, and a game started from there.
#include "xdrive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

TEST_F(Package, LintianFindsNoError) {
    auto [out, status] = shell("lintian --fail-on error '" + deb.string() + "'");
    EXPECT_EQ(status, 0) << out;
}

TEST_F(Package, EveryGameHasItsProgramMenuEntryAndIcon) {
    int games = 0;
    for (const auto& entry : fs::directory_iterator(root / "usr/share/applications")) {
        std::string game = entry.path().stem();
        ++games;
        EXPECT_TRUE(fs::exists(root / "usr/bin" / game)) << game;
        EXPECT_TRUE(fs::exists(root / "usr/share/icons/hicolor/64x64/apps" / (game + ".png"))) << game;
        auto [out, status] = shell("desktop-file-validate '" + entry.path().string() + "'");
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, "") << out;
    }
    EXPECT_GE(games, 1);
    auto [deps, status] = shell("dpkg-deb -f '" + deb.string() + "' Depends");
    EXPECT_NE(deps.find("liballegro4.4"), std::string::npos) << deps;
}

TEST_F(Package, AGameStartsFromTheUnpackedPackage) {
    fs::path program = root / "usr/bin/rush";
    if (!fs::exists(program)) GTEST_SKIP() << "this build has no rush";
    Game game(program.string());
    ASSERT_TRUE(game.wait_window());
    std::string why;
    EXPECT_TRUE(game.wait_until(
        [&](const Image& im) { return shows_text(im, 560, 0, "0 points", {255, 255, 255}, &why); }, 10s))
        << why;
    game.move(200, 150);
    EXPECT_TRUE(game.wait_until([](const Image& im) { return near(im.at(200, 150), {0, 128, 255}); }, 10s));
}

}  // namespace
