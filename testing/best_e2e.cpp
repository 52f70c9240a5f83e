// The best games kept through what can befall a program: killed in the
// middle of a game and right after one ended, two programs ending games at
// the same moment, and the recording that a killed run left behind, which
// a later start clears; and the hall of fame, where they are watched again.
// Each program's own games are entered in its own end-to-end tests; what is
// tested here is shared by all four, and played in gallery, whose game ends
// with Escape.
#include "programs.h"
#include "scores.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace xdrive;
namespace fs = std::filesystem;

const char* const gallery = program("gallery") ? program("gallery")->path : "";

std::string folder() { return data_folder() + "/arcade/gallery"; }

std::set<std::string> recordings() {
    std::set<std::string> files;
    if (fs::exists(folder()))
        for (const auto& f : fs::directory_iterator(folder()))
            if (f.path().extension() == ".rec") files.insert(f.path().filename());
    return files;
}

std::vector<int> scores_of(const std::vector<Kept>& kept) {
    std::vector<int> s;
    for (const Kept& k : kept) s.push_back(k.score);
    return s;
}

// A game of gallery started, played a moment and ended with Escape: on its
// game-over screen, the game entered.
std::unique_ptr<Game> game_over(std::shared_ptr<VirtualDisplay> display = nullptr) {
    auto game = std::make_unique<Game>(gallery, std::move(display));
    if (!game->wait_window()) return nullptr;
    game->move(200, 200);
    pause(300ms);
    game->tap("Escape");
    return game;
}

// Whether `done` came true within `timeout`.
bool wait_for(const std::function<bool()>& done, Millis timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pause(100ms);
    }
    return true;
}

// Waits for the table to hold `count` games.
bool table_holds(std::size_t count, Millis timeout = 20s) {
    return wait_for([&] { return kept_games(gallery, "gallery").size() == count; }, timeout);
}

class Kills : public ::testing::Test {
protected:
    void SetUp() override {
        if (!*gallery) GTEST_SKIP() << "this build has no gallery";
    }
};

// A kill in the middle of a game loses that game alone; a kill right after
// a game ended keeps it, with a recording that holds the whole game. A
// later start clears the recording of the run killed in play, which no
// entry names.
TEST_F(Kills, InPlayOrRightAfterAGameKeepWhatWasKept) {
    {
        auto first = game_over();
        ASSERT_TRUE(first) << "no window";
        ASSERT_TRUE(table_holds(1)) << "the first game was not entered";
        first->press(Button::left);
        first->press(Button::right);
        ASSERT_TRUE(first->wait_exit(10s));
    }
    const auto before = kept_games(gallery, "gallery");
    ASSERT_EQ(before.size(), 1u);

    std::string killed_in_play;
    {
        Game game(gallery);
        ASSERT_TRUE(game.wait_window());
        game.move(300, 300);
        pause(500ms);
        game.signal(SIGKILL);
        ASSERT_TRUE(game.wait_exit(10s));
        for (const std::string& f : recordings())
            if (folder() + "/" + f != before[0].recording) killed_in_play = f;
    }
    EXPECT_NE(killed_in_play, "") << "the run killed in play left no recording";
    EXPECT_EQ(scores_of(kept_games(gallery, "gallery")), scores_of(before)) << "the game killed in play was entered";

    {
        auto second = game_over();
        ASSERT_TRUE(second) << "no window";
        ASSERT_TRUE(table_holds(2)) << "the second game was not entered";
        second->signal(SIGKILL);
        ASSERT_TRUE(second->wait_exit(10s));
    }
    const auto after = kept_games(gallery, "gallery");
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(replay_kept(gallery, after), "") << "every game kept replays, the one killed after its end too";

    // Some time on, a start clears what the run killed in play left.
    fs::last_write_time(folder() + "/" + killed_in_play, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    {
        Game game(gallery);
        ASSERT_TRUE(game.wait_window());
        EXPECT_TRUE(wait_for([&] { return !fs::exists(folder() + "/" + killed_in_play); }, 10s))
            << "the recording of the run killed in play is still there";
        game.signal(SIGTERM);
        ASSERT_TRUE(game.wait_exit(10s));
    }
    EXPECT_EQ(kept_games(gallery, "gallery").size(), 2u);
}

// Two programs ending their games at the same moment both keep theirs.
TEST_F(Kills, TwoProgramsEndingGamesAtOnceKeepBoth) {
    Game one(gallery), two(gallery);
    ASSERT_TRUE(one.wait_window());
    ASSERT_TRUE(two.wait_window());
    one.move(200, 200);
    two.move(400, 300);
    pause(300ms);
    one.key_down("Escape");
    two.key_down("Escape");
    pause(200ms);
    one.key_up("Escape");
    two.key_up("Escape");
    ASSERT_TRUE(table_holds(2)) << "not both games were entered";
    for (Game* game : {&one, &two}) {
        game->signal(SIGTERM);
        ASSERT_TRUE(game->wait_exit(10s));
    }
    EXPECT_EQ(replay_kept(gallery, kept_games(gallery, "gallery")), "");
}

// The hall of fame of --best, read back from the window: where a row's
// texts stand, in the library's 8x8 font.
constexpr Rgb white{255, 255, 255}, yellow{255, 255, 0}, grey{128, 128, 128}, red{255, 0, 0};
int row_top(int row) { return 120 + 26 * row; }
int from_right(int right, const std::string& text) { return right - 8 * static_cast<int>(text.size()); }
bool shows_table(const Image& i) { return shows_text(i, 320 - 4 * 13, 440, "Escape leaves", grey); }
bool shows_game_over(const Image& i) { return shows_text(i, 320 - 4 * 18, 220, "G A M E    O V E R", red); }

// --best shows the games kept; a click on one, or its number, plays it back
// in the same window, and the table comes back two seconds after its end,
// or on Escape; a game whose recording no longer matches says so in its
// row, and one whose recording is gone cannot be chosen; Escape at the
// table ends the program.
class HallOfFame : public Kills {};

TEST_F(HallOfFame, ShowsTheGamesAndPlaysThemBack) {
    for (int game = 0; game < 3; ++game) {
        auto over = game_over();
        ASSERT_TRUE(over) << "no window";
        ASSERT_TRUE(table_holds(static_cast<std::size_t>(game) + 1)) << "game " << game + 1 << " was not entered";
        over->signal(SIGTERM);
        ASSERT_TRUE(over->wait_exit(10s));
    }
    const auto kept = kept_games(gallery, "gallery");
    ASSERT_EQ(kept.size(), 3u);
    // The third game's recording gone.
    ASSERT_TRUE(fs::remove(kept[2].recording));
    // The second game's recording, as a later version would play it: a
    // picture of it otherwise.
    {
        std::ifstream in(kept[1].recording);
        std::stringstream text;
        text << in.rdbuf();
        const std::string changed =
            std::regex_replace(text.str(), std::regex("picture ([0-9]+) [0-9a-f]{16}"), "picture $1 0123456789abcdef",
                               std::regex_constants::format_first_only);
        ASSERT_NE(changed, text.str());
        std::ofstream(kept[1].recording) << changed;
    }

    Game hall(gallery, nullptr, Launch{{"--best"}, {}, 640, 480});
    ASSERT_TRUE(hall.wait_window());
    Image shown;
    std::string why;
    const std::string first = scores::with_commas(kept[0].score), second = scores::with_commas(kept[1].score);
    ASSERT_TRUE(hall.wait_until([&](const Image& i) { return shows_table(i); }, 10s, &shown)) << "no table";
    EXPECT_TRUE(shows_text(shown, from_right(96, "1."), row_top(0), "1.", white, &why)) << why;
    EXPECT_TRUE(shows_text(shown, from_right(232, first), row_top(0), first, yellow, &why)) << why;
    EXPECT_TRUE(shows_text(shown, from_right(232, second), row_top(1), second, yellow, &why)) << why;

    EXPECT_TRUE(shows_text(shown, from_right(588, "no recording"), row_top(2), "no recording", red, &why)) << why;

    // A click on the first plays it back; its end, the game-over screen,
    // shows for two seconds, and then the table is back.
    hall.move(320, row_top(0) + 4);
    ASSERT_TRUE(hall.click_until(Button::left, [&] { return !shows_table(hall.capture()); }, 10s))
        << "the click played nothing back";
    ASSERT_TRUE(hall.wait_until(shows_game_over, 60s)) << "the game's end did not show";
    const auto ended = std::chrono::steady_clock::now();
    ASSERT_TRUE(hall.wait_until([&](const Image& i) { return shows_table(i); }, 60s)) << "the table did not come back";
    EXPECT_GE(std::chrono::steady_clock::now() - ended, 1500ms) << "the game's end was not held";
    // The third, with no recording, cannot be chosen: the table stays as it is.
    ASSERT_TRUE(hall.wait_keyboard());
    hall.tap("3");
    pause(1s);
    EXPECT_TRUE(shows_text(hall.capture(), from_right(588, "no recording"), row_top(2), "no recording", red, &why))
        << why;
    // Its number too; Escape comes back at once.
    ASSERT_TRUE(hall.hold_key_until("1", [&](const Image& i) { return !shows_table(i); }));
    ASSERT_TRUE(hall.hold_key_until("Escape", [&](const Image& i) { return shows_table(i); }));
    EXPECT_TRUE(hall.running()) << "Escape in a game played back ended the program";
    // The second no longer matches: it says so.
    ASSERT_TRUE(hall.hold_key_until("2", [&](const Image& i) {
        return shows_text(i, from_right(588, "no longer matches"), row_top(1), "no longer matches", red);
    }, 20s, &shown)) << "the row of a game that no longer matches does not say so";
    EXPECT_TRUE(shows_text(shown, from_right(232, second), row_top(1), second, grey, &why)) << why;

    hall.tap("Escape");
    const auto exit = hall.wait_exit(10s);
    ASSERT_TRUE(exit) << "Escape at the table did not end the program";
    EXPECT_EQ(exit->status, 0) << exit->err;

    // The close button ends it too, at the table and while a game plays back.
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "closed while a game plays back" : "closed at the table");
        Game again(gallery, nullptr, Launch{{"--best"}, {}, 640, 480});
        ASSERT_TRUE(again.wait_window());
        ASSERT_TRUE(again.wait_until([&](const Image& i) { return shows_table(i); }, 10s));
        if (playing) {
            again.move(320, row_top(0) + 4);
            ASSERT_TRUE(again.click_until(Button::left, [&] { return !shows_table(again.capture()); }, 10s));
        }
        again.close_window();
        const auto closed = again.wait_exit(10s);
        ASSERT_TRUE(closed) << "the close button did not end the program";
        EXPECT_EQ(closed->status, 0) << closed->err;
    }
}

}  // namespace
