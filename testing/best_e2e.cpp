// The best games kept through what can befall a program: killed in the
// middle of a game and right after one ended, two programs ending games at
// the same moment, and the recording that a killed run left behind, which
// a later start clears. Each program's own games are entered in its own
// end-to-end tests; what is tested here is shared by all four, and played
// in gallery, whose game ends with Escape.
#include "programs.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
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

}  // namespace
