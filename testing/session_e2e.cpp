// Every program in the sessions that players run it in, beyond the bare X
// server of the other tests: a Wayland session, where it runs through
// XWayland under weston and the pointer and buttons reach it through the
// compositor, and an X session with a window manager (openbox), which
// decorates its window, iconifies it and lets other windows cover it. How
// signals and a lost display end a program in a Wayland session is tested
// with the rest of that, in desktop_e2e.
#include "programs.h"
#include "views.h"
#include "xdrive.h"
#ifdef HAVE_SCRIPT_gallery
#include "driving.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace {

using namespace xdrive;
using namespace views;

using Case = std::tuple<Program, Session>;
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + session_name(std::get<1>(info.param));
}
std::string program_name(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

// Whether the ball of colour `ball` shows with its centre within `near` of
// (x, y).
bool ball_at(const Image& im, const Rgb& ball, int x, int y, int near) {
    const auto middle = im.middle_of(ball);
    return middle && std::abs(middle->first - x) <= near && std::abs(middle->second - y) <= near;
}

// What each game does with the pointer and its buttons, seen in its window.
const std::map<std::string, std::function<void(Game&)>> takes_input = {
#ifdef HAVE_SCRIPT_gallery
    {"gallery",
     [](Game& game) {
         using namespace gallery_driving;
         ASSERT_TRUE(point_at(game, 400, 300)) << "the crosshair did not come to the pointer";
         ASSERT_TRUE(point_at(game, 200, 250)) << "the crosshair did not follow the pointer";
         EXPECT_TRUE(game.hold_until(Button::right, [](const Image& im) { return shows_score(im, -250); }))
             << "the right button did not reload for 250 points";
         EXPECT_TRUE(game.hold_until(Button::left, [](const Image& im) { return ammo_blocks(im) == 5; }))
             << "the left button did not shoot";
     }},
#endif
    {"snake",
     [](Game& game) {
         // The library's pointer follows the real one; a click starts play.
         ASSERT_TRUE(game.wait_until([&](const Image& im) {
             point(game, 200, 150);
             return snake::pointer_at(game, im, 200, 150);
         })) << "the pointer did not show where it was put";
         EXPECT_TRUE(snake::start(game, 320, 40)) << "a click did not start play";
     }},
    {"chase",
     [](Game& game) {
         // A new round starts on the left button at the prompt, with the
         // ball at rest at (50, 50): pulled toward the pointer at (200, 50),
         // it runs along its row to the pointer.
         ASSERT_TRUE(chase::to_prompt(game)) << "the round did not end";
         point(game, 200, 50);
         ASSERT_TRUE(game.hold_until(Button::left, [](const Image& im) { return !chase::prompt(im); }))
             << "the left button did not start a new round";
         EXPECT_TRUE(game.wait_until([](const Image& im) { return ball_at(im, chase::ball, 200, 50, 12); }))
             << "the ball did not come to the pointer";
     }},
    {"rush",
     [](Game& game) {
         for (auto [x, y] : {std::pair{500, 400}, std::pair{150, 300}})
             EXPECT_TRUE(game.wait_until([&](const Image& im) {
                 point(game, x, y);
                 return ball_at(im, rush::ball, x, y, 3);
             })) << "the ball did not come to the pointer at (" << x << ", " << y << ")";
     }},
};

// The games that end on their window's close button; the others take no
// notice of it.
bool ends_on_close_button(const std::string& game) { return game == "gallery" || game == "snake"; }

// In both sessions: a game starts in its window, draws, and takes the
// pointer and its buttons.

class Sessions : public ::testing::TestWithParam<Case> {};

TEST_P(Sessions, StartsDrawsAndTakesThePointerAndButtons) {
    const auto& [program, session] = GetParam();
    const auto input = takes_input.find(program.name);
    if (input == takes_input.end()) GTEST_SKIP() << "no driving of " << program.name << " in this build";
    Game game(program.path, std::make_shared<Desktop>(session));
    ASSERT_TRUE(game.wait_window()) << "no window drawn";
    input->second(game);
    EXPECT_TRUE(game.running());
}

// The close button on the window's decoration, clicked with the pointer:
// gallery and snake end with status 0, chase and rush go on.
TEST_P(Sessions, CloseButtonOnTheDecoration) {
    const auto& [program, session] = GetParam();
    Game game(program.path, std::make_shared<Desktop>(session));
    ASSERT_TRUE(game.wait_window());
    if (ends_on_close_button(program.name)) {
        // The first click on a new window can take a while to arrive.
        std::optional<Exit> end;
        for (int click = 0; click < 5 && !end; ++click) {
            ASSERT_TRUE(game.click_close_button()) << "no close button found on the decoration";
            end = game.wait_exit(3s);
        }
        ASSERT_TRUE(end) << "the close button did not end the program";
        EXPECT_EQ(end->status, 0);
        EXPECT_EQ(end->signal, 0);
        EXPECT_EQ(end->err, "");
    } else {
        for (int click = 0; click < 2; ++click) ASSERT_TRUE(game.click_close_button());
        EXPECT_FALSE(game.wait_exit(3s)) << "the close button ended the program";
        EXPECT_TRUE(game.window_shown());
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Sessions,
                         ::testing::Combine(::testing::ValuesIn(programs),
                                            ::testing::Values(Session::wayland, Session::window_manager)),
                         case_name);

// Under a window manager: iconified and restored, or covered by another
// window and uncovered, a game shows its picture again, in play and on its
// last screen, where nothing is drawn anew.

class WindowManager : public ::testing::TestWithParam<Program> {};

TEST_P(WindowManager, ShowsItsPictureAgainWhenIconifiedOrCovered) {
    const Program& program = GetParam();
    Game game(program.path, std::make_shared<Desktop>(Session::window_manager));
    ASSERT_TRUE(game.wait_window());
    const auto last_screen = to_last_screen.find(program.name);
    const bool has_last_screen = last_screen != to_last_screen.end();

    const std::pair<const char*, std::function<bool()>> hide[] = {
        {"iconified and restored", [&] { return game.iconify() && game.restore(); }},
        {"covered and uncovered", [&] { return game.cover() && game.uncover(); }},
    };
    for (bool on_last_screen : {false, true}) {
        if (on_last_screen) {
            if (!has_last_screen) break;
            ASSERT_TRUE(last_screen->second(game)) << "did not reach its last screen";
        }
        SCOPED_TRACE(on_last_screen ? "on its last screen" : "in play");
        const Image before = game.capture();
        for (const auto& [how, hide_and_show] : hide) {
            SCOPED_TRACE(how);
            ASSERT_TRUE(hide_and_show()) << "the window manager did not do it";
            Image after;
            // In play the picture moves on; a last screen stays as it was.
            const bool shown = game.wait_until(
                [&](const Image& im) {
                    if (on_last_screen) return im.pixels == before.pixels;
                    return im.count(0, 0, im.width, im.height, Game::cover_colour, 2) == 0 &&
                           im.count(0, 0, im.width, im.height, {0, 0, 0}, 0) < im.width * im.height;
                },
                5s, &after);
            EXPECT_TRUE(shown) << "its picture did not show again";
            if (!shown) {
                const std::string path = ::testing::TempDir() + program.name + "-not-shown.png";
                save_png(after, path);
                std::cerr << "the window as it showed: " << path << "\n";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowManager, ::testing::ValuesIn(programs), program_name);

}  // namespace
