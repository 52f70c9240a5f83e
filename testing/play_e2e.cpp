// The play command's answers that come before any build: its usage, asked
// for or given after a wrong command line, and a display that no X server
// answers. The command runs from a copy of its own in an empty folder, so
// that nothing here can build a game even where it would try to.
#include "xdrive.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Case {
    const char* name;
    const char* args;
    bool display;     // DISPLAY set to one that no server answers, else unset
    int status;
    bool on_stdout;   // what it says is on stdout (else on stderr, stdout empty)
    const char* says[4];
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const char* const usage = "usage: ./play [gallery|snake|chase|rush]";
const Case cases[] = {
    {"Help", "--help", false, 0, true,
     {usage, "gallery when none is named", "DISPLAY not set", "installed with apt-get"}},
    {"ShortHelp", "-h", false, 0, true, {usage, "gallery when none is named"}},
    {"UnknownGame", "nosuchgame", false, 2, false, {usage}},
    {"ExtraArgument", "rush extra", false, 2, false, {usage}},
    {"ScaleOutOfRange", "snake --scale 9", false, 2, false, {usage, "--scale N", "--fullscreen"}},
    {"ScaleWithoutNumber", "chase --scale", false, 2, false, {usage}},
    {"RecordWithoutFile", "snake --record", false, 2, false, {usage, "--record FILE"}},
    {"RecordAndReplay", "gallery --record a.rec --replay b.rec", false, 2, false, {usage}},
    {"FastWithoutReplay", "chase --fast", false, 2, false, {usage, "--fast"}},
    {"FromWithoutReplay", "snake --from 40", false, 2, false, {usage, "--from STEP"}},
    {"FromNotAStep", "snake --replay a.rec --from 0", false, 2, false, {usage}},
    {"ScoresWithAReplay", "chase --scores --replay a.rec", false, 2, false, {usage, "--scores"}},
    {"BestWithARecording", "gallery --best --record a.rec", false, 2, false, {usage, "--best"}},
    {"BestAndScores", "snake --best --scores", false, 2, false, {usage}},
    {"UnreachableDisplay", "rush", true, 1, false, {"no X server answers", "run with DISPLAY unset"}},
};

class Play : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/play_e2e.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directories(dir / "tools");
        fs::copy_file(SOURCE_DIR "/play", dir / "play");
        fs::copy_file(SOURCE_DIR "/tools/deps.sh", dir / "tools/deps.sh");
        for (const char* game : {"gallery", "snake", "chase", "rush"}) fs::create_directory(dir / game);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_P(Play, AnswersBeforeBuilding) {
    const Case& c = GetParam();
    const std::string display = xdrive::unused_display();
    const std::string env = c.display ? "env DISPLAY=" + display : "env -u DISPLAY";
    const std::string command = "cd '" + dir.string() + "' && " + env + " ./play " + c.args +
                                " >out 2>err </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);

    const std::string out = xdrive::read_file(dir / "out"), err = xdrive::read_file(dir / "err");
    const std::string& said = c.on_stdout ? out : err;
    EXPECT_EQ(c.on_stdout ? err : out, "") << "the other stream";
    for (const char* text : c.says) {
        if (!text) continue;
        EXPECT_NE(said.find(text), std::string::npos) << "\"" << text << "\" in:\n" << said;
    }
    if (c.display) {
        EXPECT_NE(err.find("\"" + display + "\""), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Play, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
