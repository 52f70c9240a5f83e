// The picture enlarged pixel for pixel, and what changed between two.
#include "layout.h"
#include "picture.h"

#include "headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

using layout::Layout;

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
                              layout::full_screen(1920, 1080), layout::full_screen(1366, 768),
                              layout::full_screen(2560, 1440)};
    for (const Layout& l : layouts) {
        SCOPED_TRACE("scale " + std::to_string(l.scale) + " at (" + std::to_string(l.left) + ", " +
                     std::to_string(l.top) + ") of " + std::to_string(l.width) + "x" + std::to_string(l.height));
        BITMAP* shown = create_bitmap(l.width, l.height);
        ASSERT_NE(shown, nullptr);
        clear_to_color(shown, makecol(255, 255, 255));
        picture::enlarge(picture, shown, l);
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
    for (const Layout& l : {Layout{1920, 1440, 3, 0, 0}, layout::full_screen(3840, 2160)}) {
        SCOPED_TRACE("scale " + std::to_string(l.scale));
        BITMAP* shown = create_bitmap(l.width, l.height);
        BITMAP* whole = create_bitmap(l.width, l.height);
        ASSERT_NE(shown, nullptr);
        ASSERT_NE(whole, nullptr);
        picture::enlarge(before, shown, l);
        for (const picture::Part& p : picture::changes(now, before)) picture::enlarge_part(now, shown, l, p);
        picture::enlarge(now, whole, l);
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

// A new window (a switch) shows the picture shown last, whether the game
// drew it on the window's picture or on a bitmap of its own that it has
// cleared since; nor what was drawn on the window's picture and not shown.
TEST_P(Enlarge, AgainIsThePictureShownLastWhereverItWasDrawn) {
    ASSERT_TRUE(picture::make());
    BITMAP* own = create_bitmap(640, 480);
    ASSERT_NE(own, nullptr);
    const Layout l{640, 480, 1, 0, 0};
    const int yellow = makecol(255, 255, 0), blue = makecol(0, 0, 255);
    struct Case {
        const char* name;
        bool own;
    };
    for (const Case c : {Case{"the game's own bitmap", true}, Case{"the window's picture", false}}) {
        SCOPED_TRACE(c.name);
        BITMAP* drawn = c.own ? own : picture::drawn();
        clear_to_color(drawn, makecol(0, 0, 0));
        circlefill(drawn, c.own ? 100 : 500, 200, 20, yellow);
        picture::present(l, drawn);
        clear_to_color(own, makecol(0, 0, 0));
        rectfill(picture::drawn(), 300, 300, 340, 340, blue);  // drawn, never shown
        clear_to_color(screen, makecol(255, 255, 255));
        picture::present_again(l);
        EXPECT_EQ(getpixel(screen, c.own ? 100 : 500, 200), yellow);
        EXPECT_EQ(getpixel(screen, c.own ? 500 : 100, 200), makecol(0, 0, 0));
        EXPECT_EQ(getpixel(screen, 320, 320), makecol(0, 0, 0));
    }
    destroy_bitmap(own);
    picture::drop();
}

INSTANTIATE_TEST_SUITE_P(Depths, Enlarge, ::testing::Values(16, 32),
                         [](const auto& info) { return std::to_string(info.param) + "bit"; });

// The parts found are the rectangles around the changed pixels of blocks of
// tiles in which something changed: changes far apart are parts of their
// own, in the same rows too; very many are one around them all; a row not
// looked at is taken as the same.
TEST(Changes, AreTheRectanglesAroundTheChangesOfTheirTiles) {
    headless::start(32);
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> pixels;  // changed
        std::vector<picture::Part> parts;
        std::pair<int, int> looked{0, 480};  // the rows looked at: from, up to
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
    cases.push_back({"in a row looked at and in one not, in one tile", {{5, 7}, {6, 9}}, {{6, 9, 1, 1}}, {8, 480}});
    cases.push_back({"in rows not looked at alone", {{5, 7}, {600, 479}}, {}, {8, 479}});
    BITMAP* before = create_bitmap(640, 480);
    BITMAP* now = create_bitmap(640, 480);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(now, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_to_color(before, makecol(0, 0, 64));
        clear_to_color(now, makecol(0, 0, 64));
        for (const auto& [x, y] : c.pixels) putpixel(now, x, y, makecol(0, 0, 65));
        std::vector<unsigned char> may_differ(480, 0);
        std::fill(may_differ.begin() + c.looked.first, may_differ.begin() + c.looked.second, 1);
        const std::vector<picture::Part> found = picture::changes(now, before, may_differ);
        ASSERT_EQ(found.size(), c.parts.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i], c.parts[i]) << "part " << i << ": " << found[i].x << "," << found[i].y << " "
                                            << found[i].w << "x" << found[i].h;
        }
    }
    destroy_bitmap(before);
    destroy_bitmap(now);
}

}  // namespace
