// The picture enlarged pixel for pixel, and what changed between two.
#include "drawn.h"
#include "layout.h"
#include "picture.h"

#include "headless.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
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

// Frames of discs, some named by their colour and some not, a few places
// each so that many come again where they were, in an order that changes
// now and then, over one another and past the edges: every row that the
// buffer kept says did not change holds what it held the frame before, and
// rows where the same discs came again in the same order are among them.
TEST(Drawn, RowsSaidUnchangedAreTheRowsOfTheFrameBefore) {
    headless::start(32);
    BITMAP* buffer = create_bitmap(640, 480);
    BITMAP* before = create_bitmap(640, 480);
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(before, nullptr);
    clear_to_color(buffer, makecol(255, 255, 255));  // whatever was there: the first fill is whole
    struct Disc {
        int x, y, r, colour;
        bool named;
    };
    std::mt19937 random(11);
    std::vector<Disc> discs;
    for (int i = 0; i < 12; ++i)
        discs.push_back({static_cast<int>(random() % 720) - 40, static_cast<int>(random() % 560) - 40,
                         static_cast<int>(random() % 30) + 1, makecol(random() % 2 * 255, 200, 0), i % 4 != 0});
    Drawn drawn;
    int kept = 0;
    for (int frame = 0; frame < 300; ++frame) {
        blit(buffer, before, 0, 0, 0, 0, 640, 480);
        if (!drawn.fill(buffer, makecol(0, 0, 0))) clear_to_color(buffer, makecol(0, 0, 0));
        // Now and then a disc moves, comes or goes, or two swap places in
        // the order.
        std::vector<Disc> now = discs;
        if (random() % 3 == 0) now[random() % now.size()].x += static_cast<int>(random() % 5) - 2;
        if (now.size() > 6 && random() % 4 == 0) now.erase(now.begin() + static_cast<long>(random() % now.size()));
        if (random() % 4 == 0) std::swap(now[random() % now.size()], now[random() % now.size()]);
        for (const Disc& d : now) {
            circlefill(buffer, d.x, d.y, d.r, d.colour);
            drawn.add(buffer, d.x - d.r, d.y - d.r, d.x + d.r, d.y + d.r,
                      d.named ? std::optional(static_cast<std::uintptr_t>(d.colour)) : std::nullopt);
        }
        if (random() % 5 == 0) discs = now;
        if (random() % 50 == 0) discs.push_back({static_cast<int>(random() % 640), static_cast<int>(random() % 480), 9, makecol(0, 0, 255), true});
        const std::vector<unsigned char> changed = drawn.rows_changed(buffer);
        if (frame == 0) {
            EXPECT_TRUE(changed.empty()) << "the first frame's rows are all unknown";
            continue;
        }
        ASSERT_EQ(changed.size(), 480u) << "frame " << frame;
        for (int y = 0; y < 480; ++y) {
            if (changed[y]) continue;
            ASSERT_EQ(std::memcmp(buffer->line[y], before->line[y], 640 * 4), 0) << "frame " << frame << ", row " << y;
            const bool crossed = std::any_of(now.begin(), now.end(), [y](const Disc& d) { return std::abs(d.y - y) <= d.r; });
            if (crossed) ++kept;
        }
    }
    EXPECT_GT(kept, 1000) << "rows drawn again alike were said to change";
    destroy_bitmap(buffer);
    destroy_bitmap(before);
}

}  // namespace
