// The game's picture on the player's screen: the scale that fits, the
// picture enlarged pixel for pixel, and the pointer read back in the game's
// pixels.
#include "window.h"

#include "headless.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using window::Layout;

TEST(Layout, AWindowTakesTheLargestScaleUpToTheAskedOneThatFits) {
    const struct {
        int scale, area_width, area_height;
        int fitted;
    } cases[] = {
        {1, 1920, 1080, 1}, {2, 1920, 1080, 2}, {3, 1920, 1080, 2}, {8, 1920, 1080, 2},
        {3, 1920, 1440, 3},  // exactly the area
        {3, 1919, 1440, 2},  // a pixel short
        {8, 3840, 2160, 4},  {4, 2560, 1400, 2},  // a panel takes rows of the height
        {2, 800, 600, 1},    {1, 320, 200, 1},    // never below 1
        {5, 0, 0, 5},        // no area known: as asked
    };
    for (const auto& c : cases) {
        const Layout l = window::windowed(c.scale, c.area_width, c.area_height);
        EXPECT_EQ(l.scale, c.fitted) << c.scale << " in " << c.area_width << "x" << c.area_height;
        EXPECT_EQ(l.width, 640 * c.fitted);
        EXPECT_EQ(l.height, 480 * c.fitted);
        EXPECT_EQ(l.left, 0);
        EXPECT_EQ(l.top, 0);
    }
}

TEST(Layout, TheFullScreenCentresTheLargestScaleThatFits) {
    const struct {
        int width, height;
        Layout full;
    } cases[] = {
        {1920, 1080, {1920, 1080, 2, 320, 60}},
        {3840, 2160, {3840, 2160, 4, 640, 120}},
        {1280, 1024, {1280, 1024, 2, 0, 32}},
        {2560, 1440, {2560, 1440, 3, 320, 0}},
        {640, 480, {640, 480, 1, 0, 0}},
        {1366, 768, {1366, 768, 1, 363, 144}},
    };
    for (const auto& c : cases) {
        const Layout l = window::full_screen(c.width, c.height);
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(l.width, c.full.width);
        EXPECT_EQ(l.height, c.full.height);
        EXPECT_EQ(l.scale, c.full.scale);
        EXPECT_EQ(l.left, c.full.left);
        EXPECT_EQ(l.top, c.full.top);
    }
}

// Anywhere in the square of a game pixel reads that pixel: its near corner,
// its centre, its far corner. Outside the picture, the nearest edge pixel.
TEST(Pointer, AnywhereInAPixelsSquareReadsThatPixel) {
    for (int scale = 1; scale <= 8; ++scale)
        for (int offset : {0, 60, 320})
            for (int pixel : {0, 1, 239, 479}) {
                SCOPED_TRACE("scale " + std::to_string(scale) + ", offset " + std::to_string(offset) + ", pixel " +
                             std::to_string(pixel));
                const int near = offset + pixel * scale;
                EXPECT_EQ(window::to_game(near, offset, scale, 480), pixel);
                EXPECT_EQ(window::to_game(near + scale / 2, offset, scale, 480), pixel);
                EXPECT_EQ(window::to_game(near + scale - 1, offset, scale, 480), pixel);
            }
    EXPECT_EQ(window::to_game(0, 60, 2, 480), 0) << "above the picture";
    EXPECT_EQ(window::to_game(59, 60, 2, 480), 0);
    EXPECT_EQ(window::to_game(60 + 960, 60, 2, 480), 479) << "below it";
    EXPECT_EQ(window::to_game(3839, 640, 4, 640), 639) << "right of it, at the screen's edge";
}

// The monitor that a window is on, or the pointer before there is one, and
// the work area on it, where monitors stand side by side, one above the
// other, of different sizes.
TEST(Monitors, TheOneThatHoldsMostOfTheWindowOrThePointer) {
    using window::Monitor;
    const std::vector<Monitor> side_by_side{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    const std::vector<Monitor> stacked{{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}};
    const std::vector<Monitor> mixed{{0, 0, 3840, 2160}, {3840, 1080, 1920, 1080}};  // a laptop below a large one's right
    const struct {
        const char* name;
        const std::vector<Monitor>& monitors;
        int x, y, w, h;
        std::size_t window, pointer;  // the window's monitor; the monitor of a pointer at (x, y)
    } cases[] = {
        {"side by side, on the left", side_by_side, 100, 100, 640, 480, 0, 0},
        {"side by side, on the right", side_by_side, 2000, 300, 640, 480, 1, 1},
        {"side by side, mostly on the right", side_by_side, 1700, 0, 640, 480, 1, 0},
        {"side by side, mostly on the left", side_by_side, 1500, 0, 640, 480, 0, 0},
        {"stacked, mostly below", stacked, 0, 1000, 1280, 960, 1, 0},
        {"different sizes, on the small one", mixed, 4000, 1200, 640, 480, 1, 1},
        {"different sizes, mostly on the large one", mixed, 3500, 1100, 640, 480, 0, 0},
        {"off every monitor", side_by_side, 5000, 5000, 640, 480, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(window::monitor_of_window(c.monitors, c.x, c.y, c.w, c.h), c.window);
        EXPECT_EQ(window::monitor_at(c.monitors, c.x, c.y), c.pointer);
    }
    // A work area spans every monitor: the part on each is its own.
    const Monitor area{0, 30, 3840, 1050};  // a panel along the top of both
    EXPECT_EQ(window::on_monitor(area, side_by_side[1]), (Monitor{1920, 30, 1920, 1050}));
    EXPECT_EQ(window::on_monitor(area, side_by_side[0]), (Monitor{0, 30, 1920, 1050}));
    EXPECT_EQ(window::on_monitor({0, 0, 1920, 1080}, side_by_side[1]), side_by_side[1]) << "none of it there";
}

class Enlarge : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { headless::start(GetParam()); }
};

// Every pixel of the picture a square of its colour, nothing smoothed, the
// rest black: at each scale and offset, in each depth the games draw in.
TEST_P(Enlarge, MakesEachPixelASquareOfItsColourWithBlackAround) {
    BITMAP* picture = create_bitmap(640, 480);
    ASSERT_NE(picture, nullptr);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) putpixel(picture, x, y, makecol((x * 5) & 255, (y * 3) & 255, (x ^ y) & 255));
    const Layout layouts[] = {{640, 480, 1, 0, 0}, {1280, 960, 2, 0, 0}, {1920, 1440, 3, 0, 0},
                              window::full_screen(1920, 1080), window::full_screen(1366, 768),
                              window::full_screen(2560, 1440)};
    for (const Layout& l : layouts) {
        SCOPED_TRACE("scale " + std::to_string(l.scale) + " at (" + std::to_string(l.left) + ", " +
                     std::to_string(l.top) + ") of " + std::to_string(l.width) + "x" + std::to_string(l.height));
        BITMAP* shown = create_bitmap(l.width, l.height);
        ASSERT_NE(shown, nullptr);
        clear_to_color(shown, makecol(255, 255, 255));
        window::enlarge(picture, shown, l);
        int wrong = 0;
        for (int y = 0; y < l.height && wrong < 5; ++y)
            for (int x = 0; x < l.width && wrong < 5; ++x) {
                const bool in = x >= l.left && x < l.left + 640 * l.scale && y >= l.top && y < l.top + 480 * l.scale;
                const int want = in ? getpixel(picture, (x - l.left) / l.scale, (y - l.top) / l.scale) : makecol(0, 0, 0);
                if (getpixel(shown, x, y) != want) {
                    ++wrong;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << headless::rgb_at(shown, x, y);
                }
            }
        destroy_bitmap(shown);
    }
    destroy_bitmap(picture);
}

// What the window shows of two pictures in turn, the second sent as its
// changed parts alone, is the second enlarged whole: no change is missed,
// and nothing outside a change is touched.
TEST_P(Enlarge, TheChangedPartsOverTheLastPictureMakeTheNewOne) {
    BITMAP* before = create_bitmap(640, 480);
    BITMAP* now = create_bitmap(640, 480);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(now, nullptr);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) putpixel(before, x, y, makecol((x * 7) & 255, (y * 5) & 255, (x + y) & 255));
    blit(before, now, 0, 0, 0, 0, 640, 480);
    // A step's changes: a moving ball, a line of text, a pixel at each corner.
    circlefill(now, 320, 240, 9, makecol(255, 255, 0));
    rectfill(now, 8, 4, 200, 12, makecol(255, 255, 255));
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 0}, {0, 479}, {639, 479}}) putpixel(now, x, y, makecol(1, 2, 3));
    for (const Layout& l : {Layout{1920, 1440, 3, 0, 0}, window::full_screen(3840, 2160)}) {
        SCOPED_TRACE("scale " + std::to_string(l.scale));
        BITMAP* shown = create_bitmap(l.width, l.height);
        BITMAP* whole = create_bitmap(l.width, l.height);
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(whole, nullptr);
        window::enlarge(before, shown, l);
        for (const window::Part& p : window::changes(now, before)) window::enlarge_part(now, shown, l, p);
        window::enlarge(now, whole, l);
        int wrong = 0;
        for (int y = 0; y < l.height && wrong < 5; ++y)
            for (int x = 0; x < l.width && wrong < 5; ++x)
                if (getpixel(shown, x, y) != getpixel(whole, x, y)) {
                    ++wrong;
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << headless::rgb_at(shown, x, y);
                }
        destroy_bitmap(shown);
        destroy_bitmap(whole);
    }
    destroy_bitmap(before);
    destroy_bitmap(now);
}

INSTANTIATE_TEST_SUITE_P(Depths, Enlarge, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// The parts found are the rectangles around the changed pixels of blocks of
// tiles in which something changed: changes far apart are parts of their
// own, in the same rows too; very many are one around them all.
TEST(Changes, AreTheRectanglesAroundTheChangesOfTheirTiles) {
    headless::start(32);
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> pixels;  // changed
        std::vector<window::Part> parts;
    };
    std::vector<Case> cases = {
        {"nothing", {}, {}},
        {"one pixel", {{5, 7}}, {{5, 7, 1, 1}}},
        {"the corners of the picture", {{0, 0}, {639, 479}}, {{0, 0, 1, 1}, {639, 479, 1, 1}}},
        {"close together, in one tile", {{100, 10}, {103, 12}}, {{100, 10, 4, 3}}},
        {"in neighbouring tiles of a row", {{100, 10}, {120, 12}}, {{100, 10, 21, 3}}},
        {"far apart in the same row", {{10, 10}, {600, 10}}, {{10, 10, 1, 1}, {600, 10, 1, 1}}},
        {"a whole line", {}, {{0, 5, 640, 1}}},
    };
    for (int x = 0; x < 640; ++x) cases.back().pixels.push_back({x, 5});
    // More apart than the parts allowed: one around them all.
    Case many{"very many apart", {}, {{0, 0, 609, 97}}};
    for (int i = 0; i < 70; ++i) many.pixels.push_back({i % 20 * 32, i / 20 * 32});
    cases.push_back(many);
    BITMAP* before = create_bitmap(640, 480);
    BITMAP* now = create_bitmap(640, 480);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(now, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_to_color(before, makecol(0, 0, 64));
        clear_to_color(now, makecol(0, 0, 64));
        for (const auto& [x, y] : c.pixels) putpixel(now, x, y, makecol(0, 0, 65));
        const std::vector<window::Part> found = window::changes(now, before);
        ASSERT_EQ(found.size(), c.parts.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i], c.parts[i]) << "part " << i << ": " << found[i].x << "," << found[i].y << " "
                                            << found[i].w << "x" << found[i].h;
        }
    }
    destroy_bitmap(before);
    destroy_bitmap(now);
}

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

// What each key makes of the choice shown, up to the smallest and the
// largest window: what the settings file then keeps.
TEST(Keys, KeepTheScaleWithinTheSmallestAndTheLargestWindow) {
    using window::Ask;
    const struct {
        const char* name;
        settings::Choice now;
        Ask ask;
        int largest;
        settings::Choice next;
    } cases[] = {
        {"larger", {1, false}, Ask::larger, 3, {2, false}},
        {"smaller", {3, false}, Ask::smaller, 3, {2, false}},
        {"smaller at scale 1", {1, false}, Ask::smaller, 3, {1, false}},
        {"larger at the largest", {3, false}, Ask::larger, 3, {3, false}},
        {"larger where the largest is 1", {1, false}, Ask::larger, 1, {1, false}},
        {"larger in a window larger than now fits", {5, false}, Ask::larger, 3, {3, false}},
        {"smaller in a window larger than fits", {5, false}, Ask::smaller, 3, {4, false}},
        {"larger on the full screen", {2, true}, Ask::larger, 3, {2, true}},
        {"smaller on the full screen", {2, true}, Ask::smaller, 3, {2, true}},
        {"to the full screen", {2, false}, Ask::toggle_full_screen, 3, {2, true}},
        {"back to the window", {2, true}, Ask::toggle_full_screen, 3, {2, false}},
        {"nothing", {2, false}, Ask::nothing, 3, {2, false}},
    };
    for (const auto& c : cases) {
        const settings::Choice next = window::asked_choice(c.now, c.ask, c.largest);
        EXPECT_EQ(next.scale, c.next.scale) << c.name;
        EXPECT_EQ(next.fullscreen, c.next.fullscreen) << c.name;
    }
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
