// What a program says of its best games: the line at a game's end and the
// table that --scores prints.
#include "best.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using scores::Entry;

// Fixes the time zone to UTC, so that local_time() gives back the stored moments unchanged and the
// expected lines hold on any machine.
class Utc : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

// Builds entries best first, dated one day apart from the 1st, each 900 steps long from step 1 in
// "run-a.rec".
std::vector<Entry> games(std::initializer_list<int> scores) {
    std::vector<Entry> e;
    int day = 1;
    for (int s : scores) e.push_back(Entry{s, "2026-12-0" + std::to_string(day++) + "T21:14:00Z", 900, 1, "run-a.rec"});
    return e;
}

TEST_F(Utc, TheLineAtAGamesEndSaysWhereItRanks) {
    // Builds a scores::Entered as scores::enter would return it: the place, whether the game was
    // written, the table and the reason it was not kept.
    auto entered = [](int place, bool kept, std::vector<Entry> table, std::string not_kept = "") {
        scores::Entered e;
        e.place = place;
        e.kept = kept;
        e.table.entries = std::move(table);
        e.not_kept = std::move(not_kept);
        return e;
    };
    // Each case pairs what the score counts, the score and the entry's outcome with the line
    // expected.
    const struct {
        const char* counts;
        int score;
        scores::Entered entered;
        const char* line;
    } cases[] = {
        {"points", 4350, entered(1, true, games({4350})), "gallery: 4,350 points, 1st of your 1 best\n"},
        {"points", 1250, entered(3, true, games({4350, 2000, 1250, 100})),
         "gallery: 1,250 points, 3rd of your 4 best; best 4,350 on 2026-12-01\n"},
        {"points", -1250, entered(0, false, games({4350, 3, 3, 3, 3, 3, 3, 3, 3, 3})),
         "gallery: -1,250 points, not among your 10 best; best 4,350 on 2026-12-01\n"},
        {"pellets", 1, entered(2, true, games({7, 1})), "gallery: 1 pellet, 2nd of your 2 best; best 7 on 2026-12-01\n"},
        // Not written (a newer table, a folder that cannot be written): where
        // it would stand.
        {"points", 5, entered(2, false, games({7, 3}), "the score could not be kept"),
         "gallery: 5 points, 2nd of your 3 best; best 7 on 2026-12-01\n"},
        {"points", 5, entered(0, false, {}, "the score could not be kept"), "gallery: 5 points\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(best::ranking_line("gallery", c.counts, c.score, c.entered), c.line);
}

TEST_F(Utc, ScoresListsTheTableBestFirst) {
    scores::Table table;
    EXPECT_EQ(best::listing(table, "snake", "/home/p/.local/share/arcade/snake"),
              "snake: no games kept yet in /home/p/.local/share/arcade/snake\n");
    table.entries = games({4350, -20});
    // A game with no recording lists "-" in the recording column.
    table.entries[1].recording = "";
    table.entries[1].steps = 12345;
    EXPECT_EQ(best::listing(table, "gallery", "/f"),
              "rank  score       date        time   steps     from      recording\n"
              "   1  4350        2026-12-01  21:14  900       1         run-a.rec\n"
              "   2  -20         2026-12-02  21:14  12345     1         -\n");
    // Tokyo is UTC+9, so 21:14 on 31 December becomes 06:14 on 1 January, and date_only gives the
    // new date.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    EXPECT_EQ(best::local_time("2026-12-31T21:14:00Z"), "2027-01-01 06:14");
    EXPECT_EQ(best::local_time("2026-12-31T21:14:00Z", true), "2027-01-01");
}

}  // namespace
