// The window with none opened (the logic tests), and its keys.
#include "window.h"

#include "headless.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// With no window opened (the logic tests), the game draws on the screen and
// reads the library's pointer as it is.
TEST(NoWindow, TheGameDrawsOnTheScreenAndReadsThePointerAsItIs) {
    headless::start(32);
    EXPECT_EQ(window::canvas(), screen);
    headless::set_mouse(700, -3);
    EXPECT_EQ(window::pointer_x(), 700);
    EXPECT_EQ(window::pointer_y(), -3);
    EXPECT_EQ(window::width(), SCREEN_W);
    EXPECT_EQ(window::height(), SCREEN_H);
}

// The keys that switch, and those that do not.
TEST(Keys, AskForTheSwitchesTheyName) {
    headless::start(32);
    const struct {
        const char* name;
        std::vector<int> held;
        int scancode;
        bool asks;
    } cases[] = {
        {"F11", {}, KEY_F11, true},
        {"Alt+Enter", {KEY_ALT}, KEY_ENTER, true},
        {"AltGr+keypad Enter", {KEY_ALTGR}, KEY_ENTER_PAD, true},
        {"Ctrl and +", {KEY_LCONTROL}, KEY_EQUALS, true},
        {"Ctrl and keypad +", {KEY_RCONTROL}, KEY_PLUS_PAD, true},
        {"Ctrl and -", {KEY_LCONTROL}, KEY_MINUS, true},
        {"Enter alone", {}, KEY_ENTER, false},
        {"+ alone", {}, KEY_EQUALS, false},
        {"Alt and -", {KEY_ALT}, KEY_MINUS, false},
        {"F11 let go", {}, KEY_F11 | 0x80, false},
    };
    for (const auto& c : cases) {
        for (int k : c.held) key[k] = 1;
        window::key_event(c.scancode);
        EXPECT_EQ(window::switch_asked(), c.asks) << c.name;
        for (int k : c.held) key[k] = 0;
        // No window to switch: the ask is dropped, and nothing else happens.
        EXPECT_FALSE(window::keep_up());
        EXPECT_FALSE(window::switch_asked());
    }
}

}  // namespace
