// The hall of fame's table as drawn, and what the pointer and the keys pick
// on it.
#include "hall.h"

#include "headless.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

class HallPicture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        headless::start(32);
    }
};

// Where a row's texts stand: the rank and the score end at their right
// (as textout_right_ex() draws them), the date begins at its left.
constexpr int rank_right = 96, score_right = 232, date_left = 272, length_right = 588;
int from_right(int right, const std::string& text) { return right - 8 * static_cast<int>(text.size()); }

TEST_F(HallPicture, ShowsEachGameInItsRowAndWhyOneCannotBeWatched) {
    const std::vector<hall::Row> rows = {
        {{4350, "2026-12-10T21:14:02Z", 2345, 1, "run-a.rec"}, ""},
        {{-1250, "2026-12-14T10:45:12Z", 901, 1234, "run-b.rec"}, "no longer matches"},
    };
    hall::draw(screen, "gallery", rows, 0);
    const int white = makecol(255, 255, 255), yellow = makecol(255, 255, 0), grey = makecol(128, 128, 128),
              red = makecol(255, 0, 0), lit = makecol(0, 0, 128);
    std::string why;
    const int first = hall::row_top(0), second = hall::row_top(1);
    EXPECT_TRUE(headless::shows_text_over(screen, nullptr, from_right(rank_right, "1."), first, "1.", white, &why)) << why;
    EXPECT_TRUE(headless::shows_text_over(screen, nullptr, from_right(score_right, "4,350"), first, "4,350", yellow, &why)) << why;
    EXPECT_TRUE(headless::shows_text_over(screen, nullptr, date_left, first, "2026-12-10 21:14", white, &why)) << why;
    EXPECT_TRUE(headless::shows_text_over(screen, nullptr, from_right(length_right, "2,345"), first, "2,345", white, &why)) << why;
    // The row under the pointer is lit; the other is not.
    EXPECT_EQ(getpixel(screen, 50, first - 4), lit);
    EXPECT_EQ(getpixel(screen, 50, second - 4), makecol(0, 0, 0));
    // A game that cannot be watched: greyed, and why in red.
    EXPECT_TRUE(headless::shows_text(screen, from_right(score_right, "-1,250"), second, "-1,250", grey, &why)) << why;
    EXPECT_TRUE(headless::shows_text(screen, from_right(length_right, "no longer matches"), second, "no longer matches", red, &why)) << why;
}

TEST_F(HallPicture, WithNoGamesSaysSo) {
    hall::draw(screen, "snake", {}, -1);
    std::string why;
    const std::string line = "No games kept yet.";
    EXPECT_TRUE(headless::shows_text(screen, 320 - 4 * static_cast<int>(line.size()), 220, line, makecol(255, 255, 255), &why)) << why;
}

TEST(HallChoice, ThePointerAndTheKeysPickARow) {
    // The pointer: anywhere in a row's band, and nowhere else.
    const struct {
        int x, y, rows, row;
    } at[] = {
        {320, hall::row_top(0), 10, 0},     {40, hall::row_top(0) - 9, 10, 0}, {599, hall::row_top(9) + 16, 10, 9},
        {320, hall::row_top(1) - 9, 10, 1}, {320, hall::row_top(2), 2, -1},    {39, hall::row_top(0), 10, -1},
        {600, hall::row_top(0), 10, -1},    {320, hall::row_top(0) - 10, 10, -1}, {320, 470, 10, -1},
    };
    for (const auto& c : at) EXPECT_EQ(hall::row_at(c.x, c.y, c.rows), c.row) << c.x << ", " << c.y;
    // The keys, as readkey() gives them: the digits, on the keypad too.
    const struct {
        int key, row;
    } keys[] = {
        {KEY_1 << 8 | '1', 0}, {KEY_9 << 8 | '9', 8}, {KEY_0 << 8 | '0', 9}, {KEY_3_PAD << 8, 2},
        {KEY_0_PAD << 8, 9},   {KEY_A << 8 | 'a', -1}, {KEY_ESC << 8 | 27, -1},
    };
    for (const auto& k : keys) EXPECT_EQ(hall::row_of_key(k.key), k.row) << std::hex << k.key;
}

}  // namespace
