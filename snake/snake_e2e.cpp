// snake, the built program, played in a virtual display with the real pointer.
#include "headless.h"
#include "views.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

namespace {

using namespace xdrive;

const Rgb yellow{255, 255, 0}, red{255, 0, 0}, black{0, 0, 0}, dark_blue{0, 0, 128}, white{255, 255, 255};

bool shows_score(const Image& im, const std::string& text, std::string* why = nullptr) {
    return shows_text(im, 634 - text_width(text), 466, text, black, why);
}

// Yellow, score 00, the five starting rings and no head marker.
bool waiting(const Image& im) {
    return near(im.at(320, 100), yellow) && shows_score(im, "Score: 00") && near(im.at(280, 236), black) &&
           near(im.at(312, 244), black) && im.count(0, 0, 640, 450, dark_blue) == 0;
}

TEST(SnakeProgram, PlayCrashRestartAndQuit) {
    Game game(PROGRAM);
    ASSERT_TRUE(game.wait_window());
    Image seen;
    std::string why;

    game.move(500, 100);
    ASSERT_TRUE(game.wait_until(waiting, 10s, &seen)) << "no waiting screen";

    // The keyboard plays no part: Escape leaves the game as it is.
    game.tap("Escape");

    // A press anywhere starts play: the head marker shows above the newest
    // point. The press goes once the library's pointer shows where the real
    // one went.
    game.move(312, 60);
    ASSERT_TRUE(game.wait_until([&](const Image& im) { return views::snake::pointer_at(game, im, 312, 60, &why); }, 10s,
                                &seen))
        << "the library's pointer did not come to (312, 60): " << why;
    game.press(Button::left);
    EXPECT_TRUE(game.wait_until([](const Image& im) { return near(im.at(312, 228), dark_blue); }, 10s, &seen))
        << "no head marker after the press";
    game.release(Button::left);

    // Straight up, the trail grows and scores.
    EXPECT_TRUE(game.wait_until([&](const Image& im) { return shows_score(im, "Score: 02", &why); }, 10s, &seen))
        << why;
    EXPECT_TRUE(near(seen.at(320, 100), yellow));
    EXPECT_TRUE(near(seen.at(308, 232), black)) << "the first appended ring";

    // Turned back onto itself, it crashes.
    game.move(312, 440);
    ASSERT_TRUE(game.wait_until(
        [&](const Image& im) {
            return near(im.at(320, 100), red) &&
                   shows_text(im, 320 - text_width("Game over") / 2, 240, "Game over", white, &why);
        },
        10s, &seen))
        << why;
    EXPECT_EQ(seen.count(0, 0, 640, 450, dark_blue), 0) << "no head marker once over";

    // Restart: both ends of the click on it.
    game.move(150, 470);
    ASSERT_TRUE(game.click_until(Button::left, [&] { return game.wait_until(waiting, 1s, &seen); }))
        << "Restart did not bring back the waiting screen";

    // A second game, crashed at once: straight down onto the start.
    game.move(312, 60);
    ASSERT_TRUE(game.wait_until([&](const Image& im) { return views::snake::pointer_at(game, im, 312, 60, &why); }, 10s,
                                &seen))
        << why;
    game.press(Button::left);
    EXPECT_TRUE(game.wait_until([](const Image& im) { return near(im.at(312, 228), dark_blue); }, 10s, &seen));
    game.release(Button::left);
    EXPECT_TRUE(game.wait_until([&](const Image& im) { return shows_score(im, "Score: 01", &why); }, 10s, &seen))
        << why;
    game.move(312, 440);
    ASSERT_TRUE(game.wait_until([&](const Image& im) { return near(im.at(320, 100), red); }, 10s, &seen))
        << "the second game did not crash";

    // Quit ends the program with status 0.
    game.move(50, 470);
    std::optional<Exit> end;
    game.click_until(Button::left, [&] { return (end = game.wait_exit(1s)).has_value(); });
    ASSERT_TRUE(end) << "Quit did not end the program";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->signal, 0);
    EXPECT_EQ(end->err, "");

    // Both games are kept, each from its own first click to its crash,
    // from the one recording of the run; the second replays from its own
    // start, the steps before it unseen.
    EXPECT_TRUE(std::regex_match(end->out, std::regex("snake: \\d+ points, 1st of your 1 best\n"
                                                      "snake: \\d+ points?, 2nd of your 2 best; best \\d+ on [-0-9]+\n")))
        << end->out;
    const auto kept = kept_games(PROGRAM, "snake");
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].recording, kept[1].recording);
    EXPECT_LT(kept[0].from + kept[0].steps, kept[1].from) << "the second game starts after the first";
    EXPECT_EQ(replay_kept(PROGRAM, kept), "");
    const auto replayed = replay_from(PROGRAM, kept[1]);
    ASSERT_TRUE(replayed) << "the replay from the second game did not end";
    EXPECT_EQ(replayed->status, 0) << replayed->err;
    EXPECT_TRUE(std::regex_match(replayed->out, std::regex("replay matched \\d+ pictures of \\d+ steps\n")))
        << replayed->out;
}

TEST(SnakeProgram, CloseButtonEndsTheProgram) {
    Game game(PROGRAM);
    ASSERT_TRUE(game.wait_window());
    ASSERT_TRUE(game.wait_until(waiting, 10s));
    game.close_window();
    auto end = game.wait_exit(20s);
    ASSERT_TRUE(end) << "closing the window did not end the program";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->signal, 0);
}

}  // namespace
