// Every program's game as a file: the recordings kept in testing/recordings
// replayed in a window with the player's own input going on around them; a
// recording cut by SIGKILL, ended by a signal, or made at scale 2 with a
// switch to the full screen and back and a stop in the middle, replayed
// with --fast; files that are refused, and a file that cannot be written.
#include "programs.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace xdrive;
namespace fs = std::filesystem;

std::string program_name(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

// A folder of its own for a test's files, and the settings the games keep.
class Folder {
public:
    Folder() {
        char dir[] = "/tmp/recording-e2e-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
        path_ = dir;
    }
    ~Folder() { fs::remove_all(path_); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // A replay's pictures that differ are saved here too.
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"XDG_CONFIG_HOME", path_}, {"TMPDIR", path_}};
    }
    Launch launch(std::vector<std::string> args, int width = 640, int height = 480) const {
        return {std::move(args), env(), width, height};
    }

private:
    std::string path_;
};

std::vector<std::string> kept(const std::string& game) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(RECORDINGS_DIR))
        if (entry.path().filename().string().rfind(game + "-", 0) == 0 && entry.path().extension() == ".rec")
            files.push_back(entry.path());
    return files;
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::optional<Exit> replay_fast(const Program& p, const std::string& file, const Folder& folder) {
    return run(p.path, "", 60s, {"--replay", file, "--fast"}, folder.env());
}

const std::regex matched(R"(replay matched (\d+) pictures of (\d+) steps\n)");
const std::regex cut_short(R"(replay matched (\d+) pictures of (\d+) steps, cut short at step (\d+)\n)");

// Plays a little with real input: the pointer round the window, clicks
// here and there (gallery shoots, snake starts, chase plays another round).
void play_a_little(Game& game, std::mt19937& random, int moves) {
    std::uniform_int_distribution<int> x(20, 619), y(20, 459);
    for (int i = 0; i < moves && game.running(); ++i) {
        game.move(x(random), y(random));
        if (i % 10 == 3) game.click(Button::left, 40ms);
        pause(30ms);
    }
}

// --- The kept recordings, in a window ----------------------------------------

// A kept recording and the program that replays it.
struct Kept {
    std::string name, file;
    const Program* program;
};
void PrintTo(const Kept& k, std::ostream* out) { *out << k.name; }

std::vector<Kept> all_kept() {
    std::vector<Kept> all;
    for (const Program& p : programs)
        for (const auto& file : kept(p.name)) all.push_back({fs::path(file).stem(), file, &p});
    std::sort(all.begin(), all.end(), [](const Kept& a, const Kept& b) { return a.name < b.name; });
    return all;
}

class Replay : public ::testing::TestWithParam<Kept> {};

// Each replays at the game's own pace to every picture, whatever the
// player's pointer and buttons do meanwhile.
TEST_P(Replay, InAWindowWhateverThePlayerDoes) {
    const Kept& k = GetParam();
    Folder folder;
    std::mt19937 random(std::random_device{}());
    Game game(k.program->path, nullptr, folder.launch({"--replay", k.file}));
    ASSERT_TRUE(game.wait_window()) << game.err();
    play_a_little(game, random, 60);
    const auto end = game.wait_exit(100s);
    ASSERT_TRUE(end) << "the replay did not end";
    EXPECT_EQ(end->status, 0) << end->out << end->err;
    EXPECT_TRUE(std::regex_match(end->out, matched)) << end->out << end->err;
    EXPECT_EQ(end->err, "");
}

INSTANTIATE_TEST_SUITE_P(Kept, Replay, ::testing::ValuesIn(all_kept()),
                         [](const auto& info) { return std::regex_replace(info.param.name, std::regex("-"), "_"); });

class Closed : public ::testing::TestWithParam<Program> {};

// Closing the window ends a replay, in every game.
TEST_P(Closed, ReplayEndsWhenItsWindowIsClosed) {
    const Program& p = GetParam();
    const auto files = kept(p.name);
    ASSERT_FALSE(files.empty()) << "no recording of " << p.name << " is kept";
    Folder folder;
    Game game(p.path, nullptr, folder.launch({"--replay", files.front()}));
    ASSERT_TRUE(game.wait_window()) << game.err();
    game.close_window();
    const auto end = game.wait_exit(20s);
    ASSERT_TRUE(end) << "closing did not end the replay";
    EXPECT_EQ(end->status, 0) << end->err;
    EXPECT_TRUE(std::regex_match(end->out, std::regex(R"(replay matched \d+ pictures of \d+ steps, closed at step \d+\n)")))
        << end->out;
}

INSTANTIATE_TEST_SUITE_P(Programs, Closed, ::testing::ValuesIn(programs), program_name);

// --- Recorded now, replayed with --fast ---------------------------------------

class Recorded : public ::testing::TestWithParam<Program> {};

// A game killed at a random moment leaves a file that replays to where it
// was cut; one ended by SIGTERM is whole.
TEST_P(Recorded, CutBySigkillReplaysToItsCutAndEndedBySigtermIsWhole) {
    const Program& p = GetParam();
    Folder folder;
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> moves(5, 60);
    for (int signal_number : {SIGKILL, SIGKILL, SIGKILL, SIGTERM}) {
        SCOPED_TRACE(signal_number == SIGKILL ? "SIGKILL" : "SIGTERM");
        const std::string file = folder / "cut.rec";
        {
            Game game(p.path, nullptr, folder.launch({"--record", file}));
            ASSERT_TRUE(game.wait_window()) << game.err();
            play_a_little(game, random, moves(random));
            if (!game.running()) continue;  // ended by its own rules: nothing to cut
            game.signal(signal_number);
            ASSERT_TRUE(game.wait_exit(10s));
        }
        const auto end = replay_fast(p, file, folder);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 0) << end->out << end->err;
        std::smatch m;
        if (signal_number == SIGKILL) {
            ASSERT_TRUE(std::regex_match(end->out, m, cut_short)) << end->out << end->err;
            EXPECT_EQ(m[2], m[3]) << "cut short where its steps end";
        } else {
            EXPECT_TRUE(std::regex_match(end->out, matched)) << end->out << end->err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Recorded, ::testing::ValuesIn(programs), program_name);

// What a replay shows does not depend on the window: chase, whose cross
// follows the pointer between steps, recorded at scale 2 with a switch to
// the full screen and back and a stop of the program in the middle,
// replays with no window at all to the same digests.
TEST(Recorded, AtScale2ThroughASwitchAndAStopReplaysFast) {
    const Program* p = program("chase");
    if (!p) GTEST_SKIP() << "chase is not built";
    Folder folder;
    const std::string file = folder / "scaled.rec";
    std::mt19937 random(std::random_device{}());
    {
        Game game(p->path, std::make_shared<VirtualDisplay>(1920, 1080),
                  folder.launch({"--record", file, "--scale", "2"}, 1280, 960));
        ASSERT_TRUE(game.wait_window()) << game.err();
        auto wander = [&] {
            std::uniform_int_distribution<int> x(20, 1259), y(20, 939);
            for (int i = 0; i < 30; ++i) {
                game.move(x(random), y(random));
                pause(20ms);
            }
        };
        wander();
        ASSERT_TRUE(game.wait_keyboard());
        game.tap("F11");
        ASSERT_TRUE(game.wait_resized(1920, 1080)) << game.window_state() << "; " << game.err();
        wander();
        ASSERT_TRUE(game.wait_keyboard());
        game.tap("F11");
        ASSERT_TRUE(game.wait_resized(1280, 960)) << game.window_state() << "; " << game.err();
        game.signal(SIGSTOP);
        pause(1500ms);
        game.signal(SIGCONT);
        wander();
        game.click(Button::left);  // at the prompt, another round
        wander();
        game.signal(SIGTERM);
        ASSERT_TRUE(game.wait_exit(10s));
    }
    const auto end = replay_fast(*p, file, folder);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0) << end->out << end->err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(end->out, m, matched)) << end->out << end->err;
    EXPECT_GT(std::stoi(m[1]), 100) << "a few seconds of play";
}

// A recording that cannot be written further: the game plays on, one line
// says at which step the recording stopped, and the file replays to there.
// The file may grow to 8 KB here (the game is started with that limit, and
// with the signal that goes with it ignored, as a full disk says no).
TEST(Recorded, ThatCannotBeWrittenFurtherStopsAndTheGamePlaysOn) {
    const Program* p = program("chase");
    if (!p) GTEST_SKIP() << "chase is not built";
    Folder folder;
    const std::string file = folder / "full.rec";
    Game game("/bin/sh", nullptr,
              folder.launch({"-c", "trap '' XFSZ; exec prlimit --fsize=8000 \"$0\" \"$@\"", p->path, "--record", file}));
    ASSERT_TRUE(game.wait_window()) << game.err();
    std::mt19937 random(std::random_device{}());
    const std::regex stopped("chase: the recording in " + file + " stopped at step (\\d+): File too large\n");
    std::smatch m;
    std::string err;
    // The limit that stands in for a full disk holds for the sound
    // library's shared memory too, which a full disk does not touch: it
    // says so in a line of its own, and takes private memory instead.
    auto ours = [&] {
        const std::string theirs = "ftruncate() failed: File too large\n";
        std::string text = game.err();
        for (auto at = text.find(theirs); at != std::string::npos; at = text.find(theirs)) text.erase(at, theirs.size());
        return text;
    };
    for (const auto until = std::chrono::steady_clock::now() + 30s;
         !std::regex_match(err = ours(), m, stopped) && std::chrono::steady_clock::now() < until;)
        play_a_little(game, random, 5);
    ASSERT_TRUE(std::regex_match(err, m, stopped)) << err;
    const int stopped_at = std::stoi(m[1]);
    // chase's cross still follows the pointer.
    for (const auto& [x, y] : {std::pair(100, 100), std::pair(500, 300)}) {
        game.move(x, y);
        EXPECT_TRUE(game.wait_until([&](const Image& im) { return near(im.at(x, y), Rgb{255, 0, 0}); }, 10s));
    }
    EXPECT_EQ(ours(), err) << "one line";
    game.signal(SIGTERM);
    ASSERT_TRUE(game.wait_exit(10s));
    EXPECT_LE(fs::file_size(file), 8000u);
    const auto end = replay_fast(*p, file, folder);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0) << end->err;
    ASSERT_TRUE(std::regex_match(end->out, m, cut_short)) << end->out;
    EXPECT_LE(std::stoi(m[3]), stopped_at);
    EXPECT_GT(std::stoi(m[1]), 50) << "the pictures before the file was full";
}

// A file that takes nothing at all: the recording stops at once, at step 0.
TEST(Recorded, OnAFullDiskStopsAtStep0) {
    const Program* p = program("chase");
    if (!p) GTEST_SKIP() << "chase is not built";
    Folder folder;
    Game game(p->path, nullptr, folder.launch({"--record", "/dev/full"}));
    ASSERT_TRUE(game.wait_window()) << game.err();
    EXPECT_EQ(game.err(), "chase: the recording in /dev/full stopped at step 0: No space left on device\n");
    game.signal(SIGTERM);
    ASSERT_TRUE(game.wait_exit(10s));
}

// --- Files refused ------------------------------------------------------------

// The first lines of a recording of `game`, with `body` after them.
std::string recording_of(const std::string& game, const std::string& body, int version = 1) {
    return "arcade-recording " + std::to_string(version) + "\ngame " + game +
           "\ndigest XXH3_64bits libxxhash\nseed 7\ndepth 32\n" + body;
}

struct Bad {
    const char* name;
    std::string text;
    std::string said;  // after "gallery: cannot replay FILE: "
};

// Each refused with one line naming the file, the line and what is wrong,
// status 2, nothing on stdout, and no window (there is no display to open
// one on: a start would fail with status 1).
TEST(BadFiles, AreRefusedWithOneLineAndStatus2) {
    const Program* p = program("gallery");
    if (!p) GTEST_SKIP() << "gallery is not built";
    const std::string start = "input 320 240 0 - 40\npicture 0 0123456789abcdef\n";
    const Bad bad[] = {
        {"NotARecording", "P6\n640 480\n", "line 1 is not the first line of a recording of these games"},
        {"Empty", "", "line 1 is not the first line of a recording of these games"},
        {"AnotherGames", recording_of("snake", start), "line 2 is a recording of snake, not of gallery"},
        {"NewerVersion", recording_of("gallery", start, 3),
         "line 1 is of format version 3, newer than this program reads (2)"},
        {"OtherDigest", "arcade-recording 1\ngame gallery\ndigest md5\nseed 7\ndepth 32\n",
         "line 3 has its digests made by 'md5', not by XXH3_64bits libxxhash"},
        {"DigestOfTheOtherVersion", recording_of("gallery", start, 2),
         "line 3 has its digests made by 'XXH3_64bits libxxhash', not by XXH3_64bits rows XXH3_128bits libxxhash"},
        {"HeaderCut", "arcade-recording 1\ngame gallery\n", "line 3 is missing: the file ends within its header"},
        {"LineDoesNotRead", recording_of("gallery", start + "step 1\nstep two\n"), "line 9 does not read"},
        {"UnknownKey", recording_of("gallery", start + "step 1 5 5 0 shift\n"), "line 8 does not read"},
        {"StepsOutOfOrder", recording_of("gallery", start + "step 1\nstep 3\n"),
         "line 9 has step 3 where step 2 comes next"},
        {"StepsBackwards", recording_of("gallery", start + "step 1-4\nstep 2\n"),
         "line 9 has step 2 where step 5 comes next"},
        {"PictureAtAnotherStep", recording_of("gallery", start + "step 1\npicture 2 0123456789abcdef\n"),
         "line 9 has a picture at step 2 where the recording stands at step 1"},
        {"PointerOutside", recording_of("gallery", start + "step 1 640 20 0 -\n"),
         "line 8 has the pointer at (640, 20), outside the 640x480 picture"},
        {"PointerFarOutside", recording_of("gallery", "input 20 480 0 - 0\n"),
         "line 6 has the pointer at (20, 480), outside the 640x480 picture"},
        {"LineAfterTheEnd", recording_of("gallery", start + "end\nstep 1\n"), "line 9 comes after the recording's end"},
        {"LineTooLong", recording_of("gallery", start + "step 1" + std::string(995, ' ') + "\n"),
         "line 8 is longer than 1000 characters"},
        {"HeaderLineTooLong", "arcade-recording 1\ngame " + std::string(2000, 'x') + "\n",
         "line 2 is longer than 1000 characters"},
        {"FileTooLarge", recording_of("gallery", start + std::string(64 << 20, '\n')),
         "it is larger than a recording can be (64 MiB)"},
    };
    Folder folder;
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        const std::string file = folder / (std::string(b.name) + ".rec");
        write(file, b.text);
        const auto end = replay_fast(*p, file, folder);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->status, 2);
        EXPECT_EQ(end->err, "gallery: cannot replay " + file + ": " + b.said + "\n");
        EXPECT_EQ(end->out, "");
        // With a display named that no server answers, the refusal comes
        // before any try to open a window.
        const auto windowed = run(p->path, unused_display(), 30s, {"--replay", file}, folder.env());
        ASSERT_TRUE(windowed);
        EXPECT_EQ(windowed->status, 2) << windowed->err;
    }
    const auto missing = replay_fast(*p, folder / "none.rec", folder);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 2);
    EXPECT_EQ(missing->err, "gallery: cannot replay " + (folder / "none.rec") + ": No such file or directory\n");
}

// A last line cut in half is where the recording was cut, not an error.
TEST(BadFiles, ALastLineCutInHalfIsTheCut) {
    const Program* p = program("rush");
    if (!p) GTEST_SKIP() << "rush is not built";
    const auto files = kept("rush");
    ASSERT_FALSE(files.empty());
    std::ifstream in(files.front());
    std::string text, line;
    for (int i = 0; i < 25 && std::getline(in, line); ++i) text += line + "\n";
    std::getline(in, line);
    text += line.substr(0, line.size() / 2);
    Folder folder;
    write(folder / "half.rec", text);
    const auto end = replay_fast(*p, folder / "half.rec", folder);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0) << end->err;
    EXPECT_TRUE(std::regex_match(end->out, cut_short)) << end->out;
}

// A picture that differs from its digest: the step named, status 1, and
// the picture drawn there and the last that matched saved as PNG files in
// the test's own folder; the same in a window, at the game's own pace.
TEST(BadFiles, APictureThatDiffersIsNamedWithItsStepAndSaved) {
    const Program* p = program("chase");
    if (!p) GTEST_SKIP() << "chase is not built";
    const auto files = kept("chase");
    ASSERT_FALSE(files.empty());
    std::ifstream in(files.front());
    std::stringstream text;
    text << in.rdbuf();
    std::string changed = text.str();
    // The digest of the 200th picture, one digit off.
    std::size_t at = 0;
    for (int i = 0; i < 200; ++i) at = changed.find("\npicture ", at + 1);
    ASSERT_NE(at, std::string::npos);
    const std::size_t digit = changed.find('\n', at + 1) - 1;
    changed[digit] = changed[digit] == '0' ? '1' : '0';
    const std::string step = changed.substr(at + 9, changed.find(' ', at + 9) - at - 9);
    Folder folder;
    write(folder / "changed.rec", changed);
    const auto end = replay_fast(*p, folder / "changed.rec", folder);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 1);
    std::istringstream out(end->out);
    std::string first, replayed, last;
    std::getline(out, first);
    std::getline(out, replayed);
    std::getline(out, last);
    EXPECT_EQ(first, "replay differs at step " + step);
    const std::string replayed_png = replayed.substr(replayed.rfind(' ') + 1);
    const std::string last_png = last.substr(last.rfind(' ') + 1);
    EXPECT_EQ(replayed, "the picture replayed at step " + step + ": " + replayed_png);
    EXPECT_EQ(last.rfind("the last picture that matched, at step ", 0), 0u) << last;
    for (const std::string& png : {replayed_png, last_png}) {
        EXPECT_TRUE(fs::is_regular_file(png)) << png;
        EXPECT_EQ(fs::path(png).parent_path(), fs::path(folder / "x").parent_path()) << png;
    }

    Game game(p->path, nullptr, folder.launch({"--replay", folder / "changed.rec"}));
    ASSERT_TRUE(game.wait_window()) << game.err();
    const auto windowed = game.wait_exit(60s);
    ASSERT_TRUE(windowed) << "the replay in a window did not end";
    EXPECT_EQ(windowed->status, 1) << windowed->out << windowed->err;
    EXPECT_EQ(windowed->out.substr(0, windowed->out.find('\n')), "replay differs at step " + step) << windowed->out;
}

// A file that cannot be recorded into: one line and status 2 before any
// window opens, and a file that is there is left as it was by a start that
// fails.
TEST(BadFiles, ARecordingThatCannotBeWrittenIsRefusedBeforeTheWindow) {
    Folder folder;
    for (const Program& p : programs) {
        SCOPED_TRACE(p.name);
        for (const std::string& file : {folder / "no/such/folder.rec", folder / ""}) {
            const auto end = run(p.path, unused_display(), 30s, {"--record", file});
            ASSERT_TRUE(end);
            EXPECT_EQ(end->status, 2) << end->err;
            EXPECT_EQ(end->err.find(std::string(p.name) + ": cannot record into " + file + ": "), 0u) << end->err;
            EXPECT_EQ(std::count(end->err.begin(), end->err.end(), '\n'), 1) << end->err;
        }
        write(folder / "kept.rec", "what was there\n");
        const auto failed = run(p.path, unused_display(), 30s, {"--record", folder / "kept.rec"});
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->status, 1) << failed->err;
        EXPECT_EQ(read_file(folder / "kept.rec"), "what was there\n");
    }
}

}  // namespace
