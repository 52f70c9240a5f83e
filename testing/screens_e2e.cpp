// The games on today's screens: a window of a whole-number scale of the
// game's 640x480, the full screen, switched with the keys in play and
// remembered for the next start, on screens of 1920x1080 and 3840x2160,
// bare, under a window manager (openbox) and in a Wayland session.
#include "programs.h"
#include "settings.h"
#include "views.h"
#include "xdrive.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using namespace xdrive;
namespace fs = std::filesystem;

// Where a game runs: a bare X server, or a desktop session in one.
enum class Where { bare, window_manager, wayland };
const char* where_name(Where w) {
    return w == Where::bare ? "Bare" : w == Where::window_manager ? "WindowManager" : "Wayland";
}

void PrintTo(Where w, std::ostream* out) { *out << where_name(w); }

std::shared_ptr<VirtualDisplay> screen_of(Where where, int width, int height) {
    if (where == Where::bare) return std::make_shared<VirtualDisplay>(width, height);
    return std::make_shared<Desktop>(where == Where::wayland ? Session::wayland : Session::window_manager, width,
                                     height);
}

// A folder of its own for the players' settings (XDG_CONFIG_HOME), for as
// long as a test lasts.
class Settings {
public:
    Settings() {
        char dir[] = "/tmp/screens-e2e-XXXXXX";
        if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
        folder_ = dir;
    }
    ~Settings() { fs::remove_all(folder_); }
    const std::string& folder() const { return folder_; }
    std::string file(const std::string& game) const { return folder_ + "/arcade/" + game + ".conf"; }
    Launch launch(std::vector<std::string> args = {}, int width = 640, int height = 480) const {
        return {std::move(args), {{"XDG_CONFIG_HOME", folder_}}, width, height};
    }

private:
    std::string folder_;
};

using views::Placed;
using views::shrink;


// "" when `big` shows a 640x480 picture enlarged as `p` says: every square
// of one colour (that of `small`, where given), and black around it; else
// the first pixel that is not.
std::string not_enlarged(const Image& big, const Placed& p, const Image* small = nullptr) {
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x) {
            const int gx = (x - p.left) / p.scale, gy = (y - p.top) / p.scale;
            const bool in = x >= p.left && y >= p.top && gx < 640 && gy < 480;
            const Rgb want = !in ? Rgb{0, 0, 0} : small ? small->at(gx, gy) : big.at(p.left + gx * p.scale, p.top + gy * p.scale);
            if (big.at(x, y) != want) {
                std::ostringstream s;
                s << "window pixel (" << x << ", " << y << ")";
                if (in) s << ", of game pixel (" << gx << ", " << gy << "),";
                s << " is " << big.at(x, y) << ", not " << want;
                return s.str();
            }
        }
    return "";
}

void point(Game& game, const Placed& p, int x, int y, int dx = 0, int dy = 0);

// Snake before its first click, enlarged as `p` says, with the pointer, the
// X server's arrow at the desktop's own size, at game pixel (600, 120), out
// of the way: "" once it shows, else what was wrong with the last picture.
std::string shows_still_snake(Game& game, const Placed& p) {
    point(game, p, 600, 120);
    const int x = p.left + 600 * p.scale, y = p.top + 120 * p.scale;
    Image im;
    std::string why;
    const auto still = [&](const Image& shown) {
        if (!views::snake::waiting(shrink(shown, p))) return (why = "snake's waiting picture did not show"), false;
        why = not_enlarged(shown, p);
        return why.empty() && views::snake::pointer_at(game, shown, x, y, &why);
    };
    game.wait_until(still, 10s, &im);
    return why;
}

// The pointer onto window pixel (dx, dy) of the square of game pixel
// (x, y), by way of a neighbouring pixel so that it moves.
void point(Game& game, const Placed& p, int x, int y, int dx, int dy) {
    const int wx = p.left + x * p.scale + dx, wy = p.top + y * p.scale + dy;
    game.move(wx + 1, wy);
    game.move(wx, wy);
}

// --- The command line --------------------------------------------------------

class CommandLine : public ::testing::TestWithParam<Program> {};

// A line a program refuses gets its usage on stderr and status 2, before
// any window; --help gets status 0.
TEST_P(CommandLine, RefusedWithTheUsageAndStatus2) {
    const Program& p = GetParam();
    VirtualDisplay display;
    const std::vector<std::vector<std::string>> refused = {
        {"--scale", "0"}, {"--scale", "9"}, {"--scale", "two"}, {"--scale"}, {"--big"}};
    for (const auto& args : refused) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        const auto exit = run(p.path, display.name(), 15s, args);
        ASSERT_TRUE(exit) << "did not end";
        EXPECT_EQ(exit->status, 2);
        EXPECT_NE(exit->err.find(std::string("usage: ") + p.name + " [--scale N]"), std::string::npos) << exit->err;
        EXPECT_NE(exit->err.find(args.size() > 1 || args.front() == "--scale" ? "--scale" : "unknown option"),
                  std::string::npos)
            << exit->err;
    }
    const auto help = run(p.path, display.name(), 15s, {"--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->status, 0);
    EXPECT_EQ(help->err, "");
}

INSTANTIATE_TEST_SUITE_P(Programs, CommandLine, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Windows of a scale ----------------------------------------------------

using ScreenCase = std::tuple<Where, std::pair<int, int>>;
std::string screen_case_name(const ::testing::TestParamInfo<ScreenCase>& info) {
    const auto [where, size] = info.param;
    return std::string(where_name(where)) + "_" + std::to_string(size.first) + "x" + std::to_string(size.second);
}

class Scale : public ::testing::TestWithParam<ScreenCase> {};

// --scale 2 and --scale 3 give windows of that size where they fit, and
// the largest scale that fits, with one line, where not: the game's own
// picture, each of its pixels a square.
TEST_P(Scale, GivesAWindowOfThatSizeWhereItFits) {
    const Program* p = program("snake");
    if (!p) GTEST_SKIP() << "snake is not built";
    const auto [where, size] = GetParam();
    auto display = screen_of(where, size.first, size.second);
    Settings settings;
    for (int asked : {2, 3}) {
        SCOPED_TRACE("--scale " + std::to_string(asked));
        int k = asked;
        while (640 * k > size.first || 480 * k > size.second) --k;
        Game game(p->path, display, settings.launch({"--scale", std::to_string(asked)}, 640 * k, 480 * k));
        ASSERT_TRUE(game.wait_window()) << "no window of " << 640 * k << "x" << 480 * k << "; " << game.err();
        EXPECT_EQ(shows_still_snake(game, Placed{k, 0, 0}), "");
        const std::string line = "a window at scale " + std::to_string(asked);
        EXPECT_EQ(game.err().find(line) != std::string::npos, k < asked) << game.err();
        if (k < asked) {
            EXPECT_NE(game.err().find(": scale " + std::to_string(k) + "\n"), std::string::npos) << game.err();
        }
    }
}

// --fullscreen covers the screen with the picture at the largest scale
// that fits, centred, black around it: by the window manager's full-screen
// state where one runs, as a window of the whole screen where none does.
TEST_P(Scale, FullScreenCoversTheScreenWithThePictureCentred) {
    const Program* p = program("snake");
    if (!p) GTEST_SKIP() << "snake is not built";
    const auto [where, size] = GetParam();
    auto display = screen_of(where, size.first, size.second);
    Settings settings;
    Game game(p->path, display, settings.launch({"--fullscreen"}, size.first, size.second));
    ASSERT_TRUE(game.wait_window()) << game.err();
    EXPECT_EQ(game.origin(), std::pair(0, 0)) << "the window is not at the screen's top left";
    const int k = std::min(size.first / 640, size.second / 480);
    const Placed placed{k, (size.first - 640 * k) / 2, (size.second - 480 * k) / 2};
    EXPECT_EQ(shows_still_snake(game, placed), "");
}

INSTANTIATE_TEST_SUITE_P(Screens, Scale,
                         ::testing::Combine(::testing::Values(Where::bare, Where::window_manager, Where::wayland),
                                            ::testing::Values(std::pair(1920, 1080), std::pair(3840, 2160))),
                         screen_case_name);

// --- Still screens, pixel for pixel ---------------------------------------

struct Still {
    const char* name;
    bool (*to)(Game&, const Placed&);  // brings the game to a screen that does not change
    bool same_every_run;               // then compared with the picture at scale 1
};
void PrintTo(const Still& s, std::ostream* out) { *out << s.name; }

const Still stills[] = {
    {"gallery",
     [](Game& game, const Placed& p) {
         const std::string text = "G A M E    O V E R";
         return game.hold_key_until("Escape", [&](const Image& im) {
             return shows_text(shrink(im, p), 320 - text_width(text) / 2, 220, text, {255, 0, 0});
         });
     },
     true},
    {"snake", [](Game& game, const Placed& p) { return shows_still_snake(game, p).empty(); }, true},
    {"chase",
     [](Game& game, const Placed& p) {
         // The pointer on the hunter's starting point until the prompt.
         return game.wait_until(
             [&](const Image& im) {
                 point(game, p, 590, 440);
                 return views::chase::prompt(shrink(im, p));
             },
             60s);
     },
     false},
};

// The picture shown larger: in a window at scale 2 on a 1920x1080 screen,
// and on a 3840x2160 full screen (scale 4, centred).
struct Show {
    std::pair<int, int> screen;
    std::vector<std::string> args;
    int width, height;
    Placed placed;
};
const Show larger_shows[] = {{{1920, 1080}, {"--scale", "2"}, 1280, 960, {2, 0, 0}},
                             {{3840, 2160}, {"--fullscreen"}, 3840, 2160, {4, 640, 120}}};

class StillScreen : public ::testing::TestWithParam<Still> {};

// A screen whose picture does not change is, pixel for pixel, the game's
// 640x480 picture with each pixel enlarged, in a window at scale 2 and on
// a 3840x2160 full screen (scale 4, centred).
TEST_P(StillScreen, IsTheGamesPictureWithEachPixelEnlarged) {
    const Still& s = GetParam();
    const Program* p = program(s.name);
    if (!p) GTEST_SKIP() << s.name << " is not built";
    Settings settings;
    Image reference;
    if (s.same_every_run) {
        Game game(p->path, std::make_shared<VirtualDisplay>(1920, 1080), settings.launch());
        ASSERT_TRUE(game.wait_window());
        ASSERT_TRUE(s.to(game, Placed{}));
        reference = game.capture();
    }
    for (const Show& show : larger_shows) {
        SCOPED_TRACE(show.args.front());
        Game game(p->path, std::make_shared<VirtualDisplay>(show.screen.first, show.screen.second),
                  settings.launch(show.args, show.width, show.height));
        ASSERT_TRUE(game.wait_window()) << game.err();
        ASSERT_TRUE(s.to(game, show.placed)) << "did not come to its still screen";
        const Image im = game.capture();
        EXPECT_EQ(not_enlarged(im, show.placed, s.same_every_run ? &reference : nullptr), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, StillScreen, ::testing::ValuesIn(stills),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Whole pictures ----------------------------------------------------------

// The digests of the pictures of a recording, and the colour depth they
// were drawn in.
struct Digests {
    int depth = 0;
    std::set<std::uint64_t> pictures;
};
Digests digests_of(const std::string& file) {
    Digests d;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "depth") words >> d.depth;
        if (word == "picture") {
            long step;
            std::string hex;
            words >> step >> hex;
            d.pictures.insert(std::stoull(hex, nullptr, 16));
        }
    }
    return d;
}

// The digest of a 640x480 picture read back from the window, as a game of
// `depth` takes it of the picture it drew: its pixels in the library's
// usual layout for that depth.
std::uint64_t digest_of(const Image& im, int depth) {
    std::vector<unsigned char> bytes;
    const int size = depth == 16 ? 2 : 4;
    bytes.reserve(static_cast<std::size_t>(im.width) * im.height * size);
    for (const Rgb& c : im.pixels) {
        const unsigned v = depth == 16 ? (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3 : c.r << 16 | c.g << 8 | c.b;
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

// Each picture reaches the window whole, at a scale and on the full screen:
// a kept recording replayed while the window is read back over and over;
// from the first picture on, each look shows the picture of one step, one
// that the recording holds. chase's balls move at every step; rush and
// gallery tell the window which rows their frame changed, and a row left
// out would leave the window with a piece of a picture before.
class WholePictures : public ::testing::TestWithParam<const char*> {};

TEST_P(WholePictures, EveryLookAtTheWindowShowsThePictureOfOneStep) {
    const std::string name = GetParam();
    const Program* p = program(name);
    if (!p) GTEST_SKIP() << name << " is not built";
    const std::string file = std::string(RECORDINGS_DIR) + "/" + name + "-1.rec";
    const Digests recorded = digests_of(file);
    ASSERT_TRUE(recorded.depth == 16 || recorded.depth == 32) << recorded.depth;
    ASSERT_GT(recorded.pictures.size(), 100u);
    Settings settings;
    for (const Show& show : larger_shows) {
        SCOPED_TRACE(show.args.front());
        std::vector<std::string> args = show.args;
        args.insert(args.end(), {"--replay", file});
        Game game(p->path, std::make_shared<VirtualDisplay>(show.screen.first, show.screen.second),
                  settings.launch(args, show.width, show.height));
        ASSERT_TRUE(game.wait_window()) << game.err();
        // As many looks as the machine takes while the replay runs (it ends
        // by itself), up to 150.
        int looks = 0, whole = 0;
        for (; looks < 150 && game.running(); ++looks) {
            const Image im = game.capture();
            if (im.width != show.width || im.height != show.height) continue;  // the program ended meanwhile
            const bool known = recorded.pictures.count(digest_of(shrink(im, show.placed), recorded.depth)) > 0;
            if (known) {
                ++whole;
            } else if (whole > 0 && game.running()) {
                const std::string png =
                    fs::temp_directory_path() / (name + "-torn-" + std::to_string(getpid()) + ".png");
                save_png(im, png);
                ADD_FAILURE() << "look " << looks << " shows no step's picture (" << png << ")";
                break;
            }
        }
        EXPECT_GT(whole, 0) << "no look of " << looks << " showed a step's picture";
        game.signal(SIGTERM);
        EXPECT_TRUE(game.wait_exit(10s));
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, WholePictures, ::testing::Values("chase", "rush", "gallery"),
                         [](const auto& info) { return std::string(info.param); });

// --- The pointer -------------------------------------------------------------

// Where chase draws the middle of its cross: the row and the column with
// the most red in them.
std::pair<int, int> cross_at(const Image& im) {
    const Rgb red{255, 0, 0};
    int best_x = -1, best_y = -1, most_x = 0, most_y = 0;
    for (int x = 0; x < im.width; ++x)
        if (const int n = im.count(x, 0, 1, im.height, red); n > most_x) most_x = n, best_x = x;
    for (int y = 0; y < im.height; ++y)
        if (const int n = im.count(0, y, im.width, 1, red); n > most_y) most_y = n, best_y = y;
    return {best_x, best_y};
}

// Whether chase's cross came to (x, y) with the pointer put on window pixel
// (dx, dy) of that game pixel's square; a round that the hunter ended
// meanwhile is followed by a new one, and the pointer put there again.
bool cross_comes_to(Game& game, const Placed& placed, int x, int y, int dx = 0, int dy = 0) {
    for (int round = 0; round < 5; ++round) {
        point(game, placed, x, y, dx, dy);
        Image seen;
        const bool came = game.wait_until(
            [&](const Image& im) {
                const Image small = shrink(im, placed);
                return cross_at(small) == std::pair(x, y) || views::chase::prompt(small);
            },
            10s, &seen);
        if (!came || !views::chase::prompt(shrink(seen, placed))) return came;
        if (!game.hold_until(Button::left, [&](const Image& im) { return !views::chase::prompt(shrink(im, placed)); }))
            return false;
    }
    return false;
}

// The keys of a switch, and the window it gives.
struct Keys {
    const char* name;
    std::vector<std::string> held;  // held down while `key` is tapped
    std::string key;
    int width, height;
    Placed placed;
};
void press(Game& game, const Keys& k, Millis hold = 80ms) {
    // A window manager gives the keyboard to a new window some time after
    // it shows, and the window of a switch is new to it.
    ASSERT_TRUE(game.wait_keyboard()) << "the window did not get the keyboard: " << game.window_state();
    for (const auto& h : k.held) game.key_down(h);
    game.tap(k.key, hold);
    for (const auto& h : k.held) game.key_up(h);
}

// The pointer at the near corner, the centre and the far corner of a
// game pixel's square reads that pixel: chase draws its cross there.
TEST(Pointer, AnywhereInAPixelsSquareReadsThatPixel) {
    const Program* p = program("chase");
    if (!p) GTEST_SKIP() << "chase is not built";
    Settings settings;
    Game game(p->path, std::make_shared<VirtualDisplay>(3840, 2160), settings.launch({"--scale", "3"}, 1920, 1440));
    ASSERT_TRUE(game.wait_window()) << game.err();
    const Placed placed{3, 0, 0};
    for (auto [dx, dy] : {std::pair(0, 0), std::pair(1, 1), std::pair(2, 2), std::pair(2, 0), std::pair(0, 2)}) {
        SCOPED_TRACE("at (" + std::to_string(dx) + ", " + std::to_string(dy) + ") in its square");
        ASSERT_TRUE(cross_comes_to(game, placed, 250, 150, 1, 1)) << "the cross did not come to the pointer";
        EXPECT_TRUE(cross_comes_to(game, placed, 300, 200, dx, dy));
    }
}

// A switch leaves the pointer on the same pixel of the game: chase's cross
// stands where it stood, in the larger window and on the full screen.
TEST(Pointer, StaysOnItsPixelOfTheGameThroughASwitch) {
    const Program* p = program("chase");
    if (!p) GTEST_SKIP() << "chase is not built";
    Settings settings;
    Game game(p->path, std::make_shared<VirtualDisplay>(1920, 1080), settings.launch());
    ASSERT_TRUE(game.wait_window()) << game.err();
    const Keys switches[] = {{"Ctrl and +", {"Control_L"}, "plus", 1280, 960, {2, 0, 0}},
                             {"F11", {}, "F11", 1920, 1080, {2, 320, 60}},
                             {"F11 again", {}, "F11", 1280, 960, {2, 0, 0}}};
    Placed placed{1, 0, 0};
    for (const auto& s : switches) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(cross_comes_to(game, placed, 300, 200)) << "the cross did not come to the pointer";
        press(game, s);
        ASSERT_TRUE(game.wait_resized(s.width, s.height)) << game.window_state() << "; " << game.err();
        placed = s.placed;
        // From the first picture of the new window with the cross in it
        // on, for a second: the cross where it was, not where the library
        // puts its pointer in a new window (its middle). The new window is
        // black until the game's picture comes.
        Image first;
        ASSERT_TRUE(game.wait_until(
            [&](const Image& im) {
                const Image small = shrink(im, placed);
                return cross_at(small).first >= 0 || views::chase::prompt(small);
            },
            10s, &first))
            << "no cross was seen";
        Image small = shrink(first, placed);
        // Until the second is over, or the hunter ends the round.
        for (const auto until = std::chrono::steady_clock::now() + 1s;
             !views::chase::prompt(small) && std::chrono::steady_clock::now() < until;
             small = shrink(game.capture(), placed)) {
            const auto cross = cross_at(small);
            if (cross.first >= 0) {
                ASSERT_EQ(cross, std::pair(300, 200)) << "the pointer left its pixel of the game";
            }
        }
    }
}

// Two monitors of 1920x1080 side by side, on one X screen of 3840x1080.
const std::vector<Rect> two_monitors = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};

// On a screen of two monitors side by side (one X screen of 3840x1080), the
// full screen fills one monitor: the one with the pointer at the start, the
// one that holds the window at a switch; the picture at the largest scale
// that fits it, centred on it, black around it.
TEST(Monitors, TheFullScreenFillsTheMonitorTheGameIsOn) {
    const Program* p = program("snake");
    if (!p) GTEST_SKIP() << "snake is not built";
    auto display = std::make_shared<VirtualDisplay>(3840, 1080);
    ASSERT_TRUE(set_monitors(display->name(), two_monitors)) << "the virtual display takes no monitors";
    const Placed full{2, 320, 60};
    Settings settings;
    {
        SCOPED_TRACE("--fullscreen, the pointer on the left monitor");
        Game game(p->path, display, settings.launch({"--fullscreen"}, 1920, 1080));
        ASSERT_TRUE(game.wait_window()) << "no window of the monitor's size; " << game.err();
        EXPECT_EQ(game.origin(), std::pair(0, 0));
        EXPECT_EQ(shows_still_snake(game, full), "");
    }
    {
        SCOPED_TRACE("--fullscreen, the pointer on the right monitor");
        Launch launch = settings.launch({"--fullscreen"}, 1920, 1080);
        launch.pointer = {2880, 540};
        Game game(p->path, display, launch);
        ASSERT_TRUE(game.wait_window()) << "no window of the monitor's size; " << game.err();
        EXPECT_EQ(game.origin(), std::pair(1920, 0)) << "not on the monitor with the pointer";
        EXPECT_EQ(shows_still_snake(game, full), "");
    }
    {
        SCOPED_TRACE("F11 in a window on the right monitor");
        Game game(p->path, display, settings.launch({"--window", "--scale", "1"}));
        ASSERT_TRUE(game.wait_window()) << game.err();
        ASSERT_TRUE(game.move_window(2500, 300));
        game.move(320, 240);
        press(game, {"F11", {}, "F11", 1920, 1080, full});
        ASSERT_TRUE(game.wait_resized(1920, 1080)) << game.window_state() << "; " << game.err();
        EXPECT_EQ(game.origin(), std::pair(1920, 0)) << "not on the right monitor";
        EXPECT_EQ(shows_still_snake(game, full), "");
    }
}

// A window's scale fits the work area of its monitor (what panels and
// docks leave), not the whole X screen: --scale 2 on monitors of 1080 rows
// whose work area is 900 rows high gives scale 1, with one line.
TEST(Monitors, AWindowFitsTheWorkAreaOfItsMonitor) {
    const Program* p = program("snake");
    if (!p) GTEST_SKIP() << "snake is not built";
    auto display = std::make_shared<VirtualDisplay>(3840, 1080);
    ASSERT_TRUE(set_monitors(display->name(), two_monitors)) << "the virtual display takes no monitors";
    ASSERT_TRUE(set_work_area(display->name(), {0, 0, 3840, 900}));
    Settings settings;
    Game game(p->path, display, settings.launch({"--scale", "2"}));
    ASSERT_TRUE(game.wait_window()) << "no window of scale 1; " << game.err();
    EXPECT_EQ(shows_still_snake(game, Placed{1, 0, 0}), "");
    EXPECT_NE(game.err().find("a window at scale 2"), std::string::npos) << game.err();
}

// Under a window manager, which gives a full-screen window one monitor, the
// window is that monitor's size, on it, and the picture laid out on it.
TEST(Monitors, UnderAWindowManagerTheFullScreenIsOneMonitor) {
    const Program* p = program("snake");
    if (!p) GTEST_SKIP() << "snake is not built";
    auto display = std::make_shared<Desktop>(Session::window_manager, 3840, 1080);
    ASSERT_TRUE(set_monitors(display->name(), two_monitors)) << "the virtual display takes no monitors";
    Settings settings;
    Game game(p->path, display, settings.launch({"--fullscreen"}, 1920, 1080));
    ASSERT_TRUE(game.wait_window()) << "no window of the monitor's size; " << game.window_state() << "; " << game.err();
    const auto [x, y] = game.origin();
    EXPECT_TRUE((x == 0 || x == 1920) && y == 0) << "at (" << x << ", " << y << "), on no monitor";
    EXPECT_EQ(shows_still_snake(game, Placed{2, 320, 60}), "");
}

// --- Switching in play, and remembered -------------------------------------

class Switch : public ::testing::TestWithParam<Where> {};

// F11, Alt+Enter and Ctrl with + and - switch the window in play, and the
// game goes on whole: rush's countdown and score go on from where they
// were. The last choice is kept at once, so that a game ended by a signal
// starts with it next time.
TEST_P(Switch, TheKeysSwitchInPlayAndTheChoiceIsRemembered) {
    const Program* p = program("rush");
    if (!p) GTEST_SKIP() << "rush is not built";
    auto display = screen_of(GetParam(), 1920, 1080);
    Settings settings;
    const Placed window1{1, 0, 0}, window2{2, 0, 0}, full{2, 320, 60};
    {
        Game game(p->path, display, settings.launch());
        ASSERT_TRUE(game.wait_window()) << game.err();
        int left = views::rush::countdown_frames + 1, score = 0;
        // The game in play at `placed`: its countdown below where it stood,
        // its score no lower.
        auto goes_on = [&](const Placed& placed) {
            Image im;
            const bool seen = game.wait_until(
                [&](const Image& shown) {
                    const Image small = shrink(shown, placed);
                    const auto now = views::rush::countdown(small);
                    const auto points = views::rush::score(small);
                    if (!now || !points || *now >= left || *now == 0 || *points < score) return false;
                    left = *now;
                    score = *points;
                    return true;
                },
                10s, &im);
            return seen;
        };
        ASSERT_TRUE(goes_on(window1)) << "the countdown did not run";
        const Keys switches[] = {
            {"F11", {}, "F11", 1920, 1080, full},
            {"Alt+Enter", {"Alt_L"}, "Return", 640, 480, window1},
            {"Ctrl and +", {"Control_L"}, "plus", 1280, 960, window2},
            {"Ctrl and -", {"Control_L"}, "minus", 640, 480, window1},
            {"Ctrl and + again", {"Control_L"}, "plus", 1280, 960, window2},
        };
        for (const auto& s : switches) {
            SCOPED_TRACE(s.name);
            press(game, s);
            ASSERT_TRUE(game.wait_resized(s.width, s.height)) << game.window_state() << "; " << game.err();
            ASSERT_TRUE(goes_on(s.placed)) << "the game did not go on from " << left << " frames left, with "
                                           << score << " points";
        }
        // The keys reach the window after the last switch too.
        ASSERT_TRUE(game.wait_keyboard()) << "the window did not get the keyboard back: " << game.window_state();
        game.signal(SIGTERM);
        ASSERT_TRUE(game.wait_exit(10s));
    }
    {
        SCOPED_TRACE("started again");
        Game game(p->path, display, settings.launch({}, 1280, 960));
        ASSERT_TRUE(game.wait_window()) << "not in the window of scale 2 chosen last; " << game.err();
        press(game, {"F11", {}, "F11", 1920, 1080, {}});
        ASSERT_TRUE(game.wait_resized(1920, 1080)) << game.window_state() << "; " << game.err();
        game.signal(SIGKILL);
        ASSERT_TRUE(game.wait_exit(10s));
    }
    {
        SCOPED_TRACE("started again after a kill");
        Game game(p->path, display, settings.launch({}, 1920, 1080));
        ASSERT_TRUE(game.wait_window()) << "not on the full screen chosen last; " << game.err();
        EXPECT_EQ(game.err(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, Switch, ::testing::Values(Where::bare, Where::window_manager, Where::wayland),
                         [](const auto& info) { return std::string(where_name(info.param)); });

// --- Settings that cannot be used --------------------------------------------

// A settings file that is corrupt gives the 640x480 window and one line
// naming it, and stays as it was; a folder that cannot be written keeps the
// game playing, with one line saying that the choice could not be kept.
TEST(SettingsFile, ABadOneGivesTheDefaultsAndOneLine) {
    const Program* p = program("rush");
    if (!p) GTEST_SKIP() << "rush is not built";
    auto display = std::make_shared<VirtualDisplay>(1920, 1080);
    {
        Settings settings;
        fs::create_directories(settings.folder() + "/arcade");
        const std::string corrupt = "version=1\nscale=\x01\x02\n";
        std::ofstream(settings.file("rush")) << corrupt;
        Game game(p->path, display, settings.launch());
        ASSERT_TRUE(game.wait_window()) << "no 640x480 window; " << game.err();
        const std::string err = game.err();
        EXPECT_NE(err.find("rush: " + settings.file("rush") + " is not as this game writes it"), std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        std::ifstream in(settings.file("rush"));
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), corrupt) << "the file was changed";
    }
    {
        Settings settings;
        // XDG_CONFIG_HOME names a file: no folder can be made in it.
        const std::string not_a_folder = settings.folder() + "/file";
        std::ofstream(not_a_folder) << "x";
        Game game(p->path, display, {{}, {{"XDG_CONFIG_HOME", not_a_folder}}, 640, 480});
        ASSERT_TRUE(game.wait_window()) << game.err();
        press(game, {"Ctrl and +", {"Control_L"}, "plus", 1280, 960, {}});
        ASSERT_TRUE(game.wait_resized(1280, 960)) << "the switch did not happen; " << game.err();
        press(game, {"Ctrl and -", {"Control_L"}, "minus", 640, 480, {}});
        ASSERT_TRUE(game.wait_resized(640, 480)) << game.err();
        const std::string err = game.err();
        EXPECT_NE(err.find("rush: cannot keep the choice in " + not_a_folder + "/arcade/rush.conf"), std::string::npos)
            << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line, not one a switch: " << err;
        EXPECT_TRUE(game.running());
    }
    {
        // Kept on a larger screen: on this one the largest scale that fits.
        Settings settings;
        fs::create_directories(settings.folder() + "/arcade");
        std::ofstream(settings.file("rush")) << "version=1\nscale=3\nfullscreen=no\n";
        Game game(p->path, display, settings.launch({}, 1280, 960));
        ASSERT_TRUE(game.wait_window()) << "no window of scale 2; " << game.err();
        EXPECT_NE(game.err().find("a window at scale 3 (1920x1440) does not fit"), std::string::npos) << game.err();
    }
}

// A first start opens the window at the desktop's own scale (the X
// resources' Xft.dpi, else GDK_SCALE, else QT_SCALE_FACTOR), never above the
// largest that fits; a kept choice and --scale hold over it.
TEST(DesktopScale, AFirstStartOpensAtTheDesktopsOwnScale) {
    const Program* p = program("rush");
    if (!p) GTEST_SKIP() << "rush is not built";
    const struct {
        const char* name;
        std::pair<int, int> screen;
        const char* resources;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> args;
        const char* kept;  // the settings file; nullptr for none
        int scale;
    } cases[] = {
        {"Xft.dpi 192", {3840, 2160}, "Xft.dpi:\t192\n", {}, {}, nullptr, 2},
        {"Xft.dpi 192 with --scale 1", {3840, 2160}, "Xft.dpi:\t192\n", {}, {"--scale", "1"}, nullptr, 1},
        {"Xft.dpi 192 with a choice kept", {3840, 2160}, "Xft.dpi:\t192\n", {}, {}, "version=1\nscale=1\nfullscreen=no\n", 1},
        {"GDK_SCALE 3", {3840, 2160}, "", {{"GDK_SCALE", "3"}}, {}, nullptr, 3},
        {"Xft.dpi 288 on a screen too small for it", {1920, 1080}, "Xft.dpi:\t288\n", {}, {}, nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto display = std::make_shared<VirtualDisplay>(c.screen.first, c.screen.second);
        ASSERT_TRUE(set_resources(display->name(), c.resources));
        Settings settings;
        if (c.kept) {
            fs::create_directories(settings.folder() + "/arcade");
            std::ofstream(settings.file("rush")) << c.kept;
        }
        Launch launch = settings.launch(c.args, 640 * c.scale, 480 * c.scale);
        launch.env.insert(launch.env.end(), c.env.begin(), c.env.end());
        Game game(p->path, display, launch);
        ASSERT_TRUE(game.wait_window()) << "no window at scale " << c.scale << "; " << game.err();
        EXPECT_EQ(game.err(), "") << "the desktop's scale is no fault";
        EXPECT_FALSE(fs::exists(settings.file("rush")) && !c.kept) << "the desktop's scale is not kept as a choice";
    }
}

// Killed at any moment of a switch, again and again, a program leaves its
// settings file whole: the choice before or the one after.
TEST(SettingsFile, AProgramKilledWhileItSwitchesLeavesItWhole) {
    const Program* p = program("rush");
    if (!p) GTEST_SKIP() << "rush is not built";
    auto display = std::make_shared<VirtualDisplay>(1920, 1080);
    Settings settings;
    std::mt19937 random(std::random_device{}());
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string warning;
        const settings::Choice before = settings::load(settings.file("rush"), warning);
        ASSERT_EQ(warning, "");
        Game game(p->path, display, settings.launch({}, 640 * before.scale, 480 * before.scale));
        ASSERT_TRUE(game.wait_window()) << game.err();
        press(game, {"Ctrl and + or -", {"Control_L"}, before.scale == 1 ? "plus" : "minus", 0, 0, {}}, 1ms);
        pause(Millis(std::uniform_int_distribution<int>(0, 40)(random)));
        game.signal(SIGKILL);
        ASSERT_TRUE(game.wait_exit(10s));
        const settings::Choice after = settings::load(settings.file("rush"), warning);
        EXPECT_EQ(warning, "") << "the file was left broken";
        EXPECT_TRUE(after.scale == 1 || after.scale == 2) << after.scale;
        EXPECT_FALSE(after.fullscreen);
    }
}

}  // namespace
