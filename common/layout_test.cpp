// Where the picture goes: the scale that fits, the full screen, the monitor
// the game is on, the pointer read back in the game's pixels, and what the
// window's keys make of the player's choice.
#include "layout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using layout::Layout;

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
        const Layout l = layout::windowed(c.scale, c.area_width, c.area_height);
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
        const Layout l = layout::full_screen(c.width, c.height);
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
                EXPECT_EQ(layout::to_game(near, offset, scale, 480), pixel);
                EXPECT_EQ(layout::to_game(near + scale / 2, offset, scale, 480), pixel);
                EXPECT_EQ(layout::to_game(near + scale - 1, offset, scale, 480), pixel);
            }
    EXPECT_EQ(layout::to_game(0, 60, 2, 480), 0) << "above the picture";
    EXPECT_EQ(layout::to_game(59, 60, 2, 480), 0);
    EXPECT_EQ(layout::to_game(60 + 960, 60, 2, 480), 479) << "below it";
    EXPECT_EQ(layout::to_game(3839, 640, 4, 640), 639) << "right of it, at the screen's edge";
}

// The monitor that a window is on, or the pointer before there is one, and
// the work area on it, where monitors stand side by side, one above the
// other, of different sizes.
TEST(Monitors, TheOneThatHoldsMostOfTheWindowOrThePointer) {
    using layout::Monitor;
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
        EXPECT_EQ(layout::monitor_of_window(c.monitors, c.x, c.y, c.w, c.h), c.window);
        EXPECT_EQ(layout::monitor_at(c.monitors, c.x, c.y), c.pointer);
    }
    // A work area spans every monitor: the part on each is its own.
    const Monitor area{0, 30, 3840, 1050};  // a panel along the top of both
    EXPECT_EQ(layout::on_monitor(area, side_by_side[1]), (Monitor{1920, 30, 1920, 1050}));
    EXPECT_EQ(layout::on_monitor(area, side_by_side[0]), (Monitor{0, 30, 1920, 1050}));
    EXPECT_EQ(layout::on_monitor({0, 0, 1920, 1080}, side_by_side[1]), side_by_side[1]) << "none of it there";
}

// What each key makes of the choice shown, up to the smallest and the
// largest window: what the settings file then keeps.
TEST(Keys, KeepTheScaleWithinTheSmallestAndTheLargestWindow) {
    using layout::Ask;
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
        const settings::Choice next = layout::asked_choice(c.now, c.ask, c.largest);
        EXPECT_EQ(next.scale, c.next.scale) << c.name;
        EXPECT_EQ(next.fullscreen, c.next.fullscreen) << c.name;
    }
}

}  // namespace
