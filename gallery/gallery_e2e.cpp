// gallery, the built program, played in a virtual display with the real
// pointer, buttons and keyboard.
#include "driving.h"
#include "gallery.h"
#include "sound_server.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace xdrive;
using namespace gallery_driving;

// Both buttons pressed on the game-over screen: how the program ended.
std::optional<Exit> leave_with_both_buttons(Game& game) {
    game.press(Button::left);
    game.press(Button::right);
    auto end = game.wait_exit(10s);
    game.release(Button::right);
    game.release(Button::left);
    return end;
}

TEST(GalleryProgram, ReloadShootAFallingFaceEscapeAndLeaveWithBothButtons) {
    Game game(PROGRAM);
    ASSERT_TRUE(game.wait_window());
    Image seen;
    std::string why;

    // The heads-up line at the start, and the crosshair on the pointer.
    ASSERT_TRUE(point_at(game, 400, 300, 10s, &seen)) << "no crosshair on the pointer";
    EXPECT_TRUE(shows_text(seen, 4, 4, "HP:", hud_red, &why)) << why;
    EXPECT_TRUE(shows_text(seen, 160, 4, "Ammo:", white, &why)) << why;
    EXPECT_TRUE(shows_score(seen, 0));
    EXPECT_EQ(health_blocks(seen), 4);
    EXPECT_EQ(ammo_blocks(seen), 6);
    game.move(200, 250);
    EXPECT_TRUE(game.wait_until([](const Image& im) { return crosshair_at(im, 200, 250); }, 5s))
        << "the crosshair should follow the pointer";

    // A reload at full ammunition costs 250; a shot takes one block.
    EXPECT_TRUE(game.hold_until(Button::right, [](const Image& im) { return shows_score(im, -250); }, 10s, &seen))
        << "the reload should cost 250";
    EXPECT_EQ(ammo_blocks(seen), 6);
    EXPECT_TRUE(game.hold_until(Button::left, [](const Image& im) { return ammo_blocks(im) == 5; }, 10s, &seen))
        << "the shot should take one ammunition block";

    // A face falls; one shot at it scores 25 times the difficulty, which
    // has grown from 4 by a little over the first seconds.
    std::optional<int> score;
    for (int attempt = 0; attempt < 4 && !score; ++attempt) {
        std::optional<std::pair<int, int>> face;
        ASSERT_TRUE(game.wait_until(
            [&](const Image& im) {
                face = find_face(im);
                return face && face->second < 360;
            },
            30s, &seen))
            << "no face came down";
        ASSERT_FALSE(game_over_shown(seen)) << "the game ended too soon";
        const std::vector<int> rows = shoot_face(game, face->first, face->second);
        if (rows.empty()) continue;
        EXPECT_GT(rows.back(), rows.front()) << "the face should fall";
        game.wait_until([&](const Image& im) { return (score = score_shown(im, -150, -100)).has_value(); }, 2s,
                        &seen);
    }
    ASSERT_TRUE(score) << "no shot at a face scored";
    EXPECT_GT(seen.count(0, 20, 640, 460, baddie_bits, 2), 0) << "the hit face should burst into blue bits";

    // Escape ends play; the game-over screen shows the final score.
    EXPECT_TRUE(game.hold_key_until("Escape", [&](const Image& im) { return game_over_shown(im, *score); }, 10s))
        << "no game-over screen with the final score " << *score;

    // The game is the player's best: the title shows it as the score to beat.
    EXPECT_EQ(game.window_title(), "gallery \u2014 best " + std::to_string(*score));

    // Both buttons end the program.
    auto end = leave_with_both_buttons(game);
    ASSERT_TRUE(end) << "both buttons should end the program";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->signal, 0);

    // Kept among the best games, with its recording, which replays.
    EXPECT_EQ(end->out, "gallery: " + std::to_string(*score) + " points, 1st of your 1 best\n");
    const auto kept = kept_games(PROGRAM, "gallery");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].score, *score);
    EXPECT_EQ(kept[0].from, 1);
    EXPECT_EQ(replay_kept(PROGRAM, kept), "");
}

// The window's close button ends the program, in play and on the game-over
// screen, with status 0.
TEST(GalleryProgram, CloseButtonEndsItInPlayAndOnTheGameOverScreen) {
    for (bool game_over : {false, true}) {
        SCOPED_TRACE(game_over ? "on the game-over screen" : "in play");
        Game game(PROGRAM);
        ASSERT_TRUE(game.wait_window());
        ASSERT_TRUE(point_at(game, 320, 300)) << "no crosshair on the pointer";
        if (game_over) {
            ASSERT_TRUE(game.hold_key_until("Escape", [](const Image& im) { return game_over_shown(im); }))
                << "no game-over screen";
        }
        game.close_window();
        auto end = game.wait_exit(10s);
        ASSERT_TRUE(end) << "closing the window did not end the program";
        EXPECT_EQ(end->status, 0);
        EXPECT_EQ(end->signal, 0);
        EXPECT_EQ(end->err, "");
    }
}

// --- The sounds, at a sound server of the test's own ---

// A folder of its own for the player's settings, for as long as it lives.
struct Settings {
    Settings() {
        char dir[] = "/tmp/gallery-settings-XXXXXX";
        folder = mkdtemp(dir) ? dir : "";
    }
    ~Settings() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string kept() const {
        std::ifstream in(folder + "/arcade/gallery.conf");
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::string folder;
};

// Whether `done` comes true within `timeout`, asked every 20 ms.
bool game_wait(const std::function<bool()>& done, Millis timeout = 10s) {
    for (const auto until = std::chrono::steady_clock::now() + timeout; !done();) {
        if (std::chrono::steady_clock::now() >= until) return false;
        pause(20ms);
    }
    return true;
}

// Which of the game's sounds the server played while it recorded, in
// order; -1 for one that is none of them. Faces that get through, which no
// test here times, left out.
std::vector<int> played(const std::vector<std::int16_t>& recording) {
    std::vector<int> which = sound_server::played(recording, gallery::sounds);
    std::erase(which, gallery::sfx::face_through);
    return which;
}

// Shots at the window's left edge hit nothing (faces fall from column 20
// on), and nothing gets through in a game's first three seconds.
TEST(GalleryProgram, IsHeardShotByShotMutedWithMAndStillMutedAtTheNextStart) {
    sound_server::Server server;
    ASSERT_TRUE(server.running()) << "no sound server of the test's own";
    server.record();
    Settings settings;
    const Launch launch{{}, {server.env(), {"XDG_CONFIG_HOME", settings.folder}}};
    // What the sink played while the game had `what` done with it.
    auto heard_in = [&](Game& game, const std::function<void()>& what) {
        const auto from = server.mark();
        game.move(0, 240);
        what();
        pause(400ms);  // a sound's length and the sink's lag
        return played(server.since(from));
    };
    const std::vector<int> nothing, a_shot{gallery::sfx::shot};
    {
        Game game(PROGRAM, nullptr, launch);
        ASSERT_TRUE(game.wait_window());
        ASSERT_TRUE(server.keeps("gallery", gallery::sfx::count)) << "the game's sounds did not reach the server";
        EXPECT_EQ(heard_in(game,
                           [&] {
                               game.click(Button::left);
                               pause(300ms);
                               game.click(Button::left);
                               pause(300ms);
                               game.click(Button::right);
                           }),
                  (std::vector<int>{gallery::sfx::shot, gallery::sfx::shot, gallery::sfx::reload}));

        // M mutes, at once, and the choice is kept.
        game.tap("m");
        ASSERT_TRUE(game_wait([&] { return settings.kept().find("mute=yes\n") != std::string::npos; }))
            << settings.kept();
        EXPECT_EQ(heard_in(game, [&] { game.click(Button::left); }), nothing) << "muted";
        game.signal(SIGTERM);
        const auto end = game.wait_exit(10s);
        ASSERT_TRUE(end);
        EXPECT_EQ(end->err, "");
    }
    {
        Game again(PROGRAM, nullptr, launch);
        ASSERT_TRUE(again.wait_window());
        EXPECT_EQ(heard_in(again, [&] { again.click(Button::left); }), nothing) << "still muted at the next start";
        // And M plays them again, at once and from the next start on.
        again.tap("m");
        ASSERT_TRUE(game_wait([&] { return settings.kept().find("mute=no\n") != std::string::npos; }));
        EXPECT_EQ(heard_in(again, [&] { again.click(Button::left); }), a_shot);
    }
    Game third(PROGRAM, nullptr, launch);
    ASSERT_TRUE(third.wait_window());
    EXPECT_EQ(heard_in(third, [&] { third.click(Button::left); }), a_shot);
}

// A sound server that goes away in the middle of a game: the game plays on,
// silent, to its end, and says so in one line.
TEST(GalleryProgram, PlaysOnSilentWhenTheSoundServerGoesAway) {
    sound_server::Server server;
    ASSERT_TRUE(server.running()) << "no sound server of the test's own";
    Game game(PROGRAM, nullptr, {{}, {server.env()}});
    ASSERT_TRUE(game.wait_window());
    ASSERT_TRUE(server.keeps("gallery", gallery::sfx::count));
    server.kill();
    ASSERT_TRUE(game_wait([&] { return game.err().find("no sound") != std::string::npos; }))
        << "nothing said of the server gone: " << game.err();
    EXPECT_TRUE(game.hold_until(Button::left, [](const Image& im) { return ammo_blocks(im) == 5; }, 10s))
        << "no shot after the server went";
    EXPECT_TRUE(game.hold_key_until("Escape", [&](const Image& im) { return game_over_shown(im); }, 10s));
    auto end = leave_with_both_buttons(game);
    ASSERT_TRUE(end) << "both buttons should end the program";
    EXPECT_EQ(end->status, 0);
    EXPECT_EQ(end->err, "gallery: no sound: the sound server went away (Connection terminated)\n");
}

}  // namespace
