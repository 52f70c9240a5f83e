// chase, the built program, played in a virtual display with the real pointer.
#include "chase.h"
#include "headless.h"
#include "sound_server.h"
#include "views.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <regex>

#include <optional>
#include <string>
#include <utility>

namespace {

using namespace xdrive;

// The colours of the game's 16-bit window (views.h), near enough.
const Rgb &player_yellow = views::chase::ball, &hunter_grey = views::chase::hunter,
          &pellet_green = views::chase::pellet, &cross_red = views::chase::cross, &white = views::chase::white,
          &black = views::chase::black;
constexpr int tolerance = 12;

// The middle of every pixel of one colour in the field, below the score.
std::optional<std::pair<int, int>> middle_of(const Image& im, const Rgb& colour) {
    return im.middle_of(colour, tolerance, 10);
}

bool shows_score(const Image& im, int score, std::string* why = nullptr) {
    return shows_text(im, 1, 1, "Score: " + std::to_string(score), white, why, tolerance);
}

// The prompt with whatever score the round ended on.
std::optional<int> prompt_score(const Image& im) {
    if (!shows_text(im, 1, 1, "Game over. Score: ", white, nullptr, tolerance)) return std::nullopt;
    for (int score = 0; score < 1000; ++score)
        if (shows_text(im, 1, 1,
                       "Game over. Score: " + std::to_string(score) + ". Press Right LB to try again, RB to quit",
                       white, nullptr, tolerance))
            return score;
    return std::nullopt;
}

// Keeps the pointer on the hunter until the prompt shows.
std::optional<int> steer_into_hunter(Game& game, Image* seen) {
    std::optional<int> score;
    game.wait_until(
        [&](const Image& im) {
            score = prompt_score(im);
            if (score) return true;
            if (auto h = middle_of(im, hunter_grey)) game.move(h->first, h->second);
            return false;
        },
        60s, seen);
    return score;
}

TEST(ChaseProgram, RoundCatchNewRoundAndQuit) {
    Game game(PROGRAM);
    ASSERT_TRUE(game.wait_window());
    Image seen;
    std::string why;

    // A round: the score, a pellet, both balls, and the cross on the pointer.
    game.move(320, 240);
    const auto opening = [&](const Image& im) {
        return shows_score(im, 0, &why) && views::chase::cross_at(im, 320, 240) &&
               im.count(0, 10, 640, 470, pellet_green, tolerance) >= 40 &&
               im.count(0, 10, 640, 470, player_yellow, tolerance) >= 200 &&
               im.count(0, 10, 640, 470, hunter_grey, tolerance) >= 900;
    };
    // A round with the pointer still lasts about two seconds (the hunter,
    // pulled like a spring, reaches the player in a quarter of its swing),
    // counted from the window's opening: a test starved that long on a
    // busy machine finds the prompt first. The left button then opens a
    // round while it looks.
    ASSERT_TRUE(game.wait_until([&](const Image& im) { return opening(im) || prompt_score(im); }, 10s, &seen))
        << "no opening round on the screen: " << why;
    if (prompt_score(seen)) {
        ASSERT_TRUE(game.hold_until(Button::left, opening, 10s, &seen))
            << "no opening round on the screen after the first ended unseen: " << why;
    }
    EXPECT_TRUE(near(seen.at(600, 20), black, tolerance));

    // The player's ball sets off from the top left toward the pointer.
    EXPECT_TRUE(game.wait_until(
        [](const Image& im) {
            auto p = middle_of(im, player_yellow);
            return p && p->first > 200 && p->second > 150;
        },
        10s, &seen))
        << "the player's ball did not go toward the pointer";

    // Steered into the hunter, the round ends with the prompt on black.
    auto score = steer_into_hunter(game, &seen);
    ASSERT_TRUE(score) << "no game-over prompt";
    EXPECT_TRUE(near(seen.at(320, 240), black, tolerance));
    EXPECT_EQ(seen.count(0, 10, 640, 470, hunter_grey, tolerance), 0);

    // The left button plays again from the start.
    ASSERT_TRUE(game.hold_until(
        Button::left,
        [&](const Image& im) {
            auto p = middle_of(im, player_yellow);
            return !prompt_score(im) && shows_score(im, 0) && p && p->first < 200 && p->second < 200;
        },
        10s, &seen))
        << "the left button did not start a new round";

    // Caught again, and a third round; then the right button ends the
    // program.
    ASSERT_TRUE(steer_into_hunter(game, &seen)) << "no second game-over prompt";
    ASSERT_TRUE(game.hold_until(
        Button::left, [&](const Image& im) { return !prompt_score(im) && shows_score(im, 0); }, 10s, &seen))
        << "the left button did not start a third round";
    ASSERT_TRUE(steer_into_hunter(game, &seen)) << "no third game-over prompt";
    game.press(Button::right);
    auto end = game.wait_exit(20s);
    game.release(Button::right);
    ASSERT_TRUE(end) << "the right button did not end the program";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->signal, 0);
    EXPECT_EQ(end->err, "");

    // Each round is kept, from its own start to the catch, in the run's one
    // recording; the last replays from its own start, the rounds before it
    // unseen. Three rounds at least: one more where the first ended unseen,
    // and more where the test was starved while it held the left button
    // (a button still held at the prompt plays again at once). The program's
    // own lines count them.
    const std::string round_line = "chase: \\d+ pellets?, \\d+(st|nd|rd|th) of your \\d+ best[^\n]*\n";
    EXPECT_TRUE(std::regex_match(end->out, std::regex("(" + round_line + "){3,}"))) << end->out;
    const std::regex one_round(round_line);
    const auto rounds = std::distance(std::sregex_iterator(end->out.begin(), end->out.end(), one_round),
                                      std::sregex_iterator());
    const auto kept = kept_games(PROGRAM, "chase");
    ASSERT_EQ(kept.size(), static_cast<std::size_t>(rounds));
    EXPECT_EQ(replay_kept(PROGRAM, kept), "");
    const Kept last = *std::max_element(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.from < b.from; });
    EXPECT_GT(last.from, 1);
    const auto replayed = replay_from(PROGRAM, last);
    ASSERT_TRUE(replayed) << "the replay from the last round did not end";
    EXPECT_EQ(replayed->status, 0) << replayed->err;
    EXPECT_TRUE(std::regex_match(replayed->out, std::regex("replay matched \\d+ pictures of \\d+ steps\n")))
        << replayed->out;
}

// The cross is drawn from the pointer with every frame, and a frame comes
// with every step: the cross follows a run of moves, each to where the
// pointer went.
TEST(ChaseProgram, CrossFollowsTheRunOfPointerMoves) {
    Game game(PROGRAM);
    ASSERT_TRUE(game.wait_window());
    using views::chase::cross_at;
    int followed = 0;
    for (int round = 0; round < 5 && followed < 12; ++round) {
        for (followed = 0; followed < 12; ++followed) {
            const int x = 100 + 37 * followed, y = 100 + (followed % 4) * 90;
            game.move(x, y);
            Image seen;
            ASSERT_TRUE(game.wait_until([&](const Image& im) { return cross_at(im, x, y) || prompt_score(im); },
                                        10s, &seen))
                << "the cross did not follow the pointer to (" << x << ", " << y << "): the red pixels centre on "
                << testing::PrintToString(seen.middle_of(cross_red, tolerance));
            if (prompt_score(seen)) {  // caught meanwhile: the run again, in a new round
                ASSERT_TRUE(game.hold_until(Button::left, [](const Image& im) { return !prompt_score(im); }));
                break;
            }
        }
    }
    EXPECT_EQ(followed, 12) << "every round ended before the run was over";
}

// Every pellet is heard at the sound server, and the catch after them; the
// game played back in a window plays the same sounds (and those of the
// steps it plays unseen not at all), and played back with --fast none.
TEST(ChaseProgram, PelletsAndTheCatchAreHeardAndAReplayPlaysThemAgain) {
    sound_server::Server server;
    ASSERT_TRUE(server.running()) << "no sound server of the test's own";
    server.record();
    char name[] = "/tmp/chase-sounds-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string recorded = name;
    Game game(PROGRAM, nullptr, {{"--record", recorded}, {server.env()}});
    ASSERT_TRUE(game.wait_window());
    ASSERT_TRUE(server.keeps("chase", chase::sfx::count)) << "the game's sounds did not reach the server";
    // The first round ends unheard; the second, played here, is heard.
    ASSERT_TRUE(steer_into_hunter(game, nullptr));
    pause(700ms);  // the catch's sound
    const auto from = server.mark();
    // Rounds with the pointer on the pellet nearest the ball, until one
    // ends with a pellet taken; each ends in the catch.
    std::vector<int> expected;
    for (int round = 0, score = 0; round < 8 && score == 0; ++round) {
        ASSERT_TRUE(game.hold_until(Button::left, [](const Image& im) { return !prompt_score(im); }));
        // One pellet at a time, the nearest to the ball when it is chosen,
        // kept until it is taken: the ball, pulled like a spring, swings
        // through the pointer again and again.
        std::optional<std::pair<int, int>> aim;
        game.wait_until(
            [&](const Image& im) {
                for (int n = score; n <= score + 3; ++n)
                    if (shows_score(im, n)) score = n;
                if (score >= 1 || prompt_score(im)) return true;
                const auto pellets = views::chase::pellets(im);
                const auto ball = middle_of(im, player_yellow);
                if (aim && pellets.count(*aim)) return false;
                auto apart = [&](std::pair<int, int> p) {
                    return std::hypot(p.first - ball->first, p.second - ball->second);
                };
                aim.reset();
                if (ball)
                    for (const auto& p : pellets)
                        if (!aim || apart(p) < apart(*aim)) aim = p;
                if (aim) game.move(aim->first, aim->second);
                return false;
            },
            10s);
        const auto caught = steer_into_hunter(game, nullptr);
        ASSERT_TRUE(caught);
        score = *caught;
        expected.insert(expected.end(), static_cast<std::size_t>(*caught), chase::sfx::pellet);
        expected.push_back(chase::sfx::caught);
        pause(700ms);  // the catch's sound
    }
    ASSERT_NE(std::count(expected.begin(), expected.end(), chase::sfx::pellet), 0) << "no pellet taken in 8 rounds";
    const auto heard = sound_server::played(server.since(from), chase::sounds);
    EXPECT_EQ(heard, expected);
    game.press(Button::right);
    const auto end = game.wait_exit(20s);
    game.release(Button::right);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->err, "") << "a program that ends lets go of the server with no word";

    // The run again, in a window, from the first round heard above (the
    // second, as the best games keep it): the same sounds in the same
    // order, and none of the steps before, which are played unseen.
    int second_round = 0;
    for (const Kept& k : kept_games(PROGRAM, "chase"))
        if (k.from > 1 && (second_round == 0 || k.from < second_round)) second_round = k.from;
    ASSERT_GT(second_round, 1) << "the second round is not kept";
    const auto replay_from = server.mark();
    Game replay(PROGRAM, nullptr, {{"--replay", recorded, "--from", std::to_string(second_round)}, {server.env()}});
    const auto replayed = replay.wait_exit(60s);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->status, 0) << replayed->err;
    EXPECT_EQ(replayed->err, "");
    pause(700ms);
    EXPECT_EQ(sound_server::played(server.since(replay_from), chase::sounds), heard);

    const auto fast_from = server.mark();
    const auto fast = run(PROGRAM, "", 60s, {"--replay", recorded, "--fast"}, {server.env()});
    ASSERT_TRUE(fast);
    EXPECT_EQ(fast->status, 0) << fast->err;
    pause(500ms);
    EXPECT_EQ(sound_server::played(server.since(fast_from), chase::sounds), std::vector<int>{});
    std::remove(recorded.c_str());
}

}  // namespace
