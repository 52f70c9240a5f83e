#include "rush.h"

#include "headless.h"
#include "rand15.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using headless::Rgb;

constexpr Rgb black{0, 0, 0}, ball_blue{0, 128, 255}, target_yellow{255, 200, 0};

// The generator as the tests found it, before any of them drew from it:
// as the process's start, the game's static initialisation included, left it.
unsigned long generator_before_the_tests = 0;
struct FirstLook : ::testing::Environment {
    void SetUp() override {
        static bool looked = false;  // once, however often the tests are repeated
        if (!looked) generator_before_the_tests = rand15::state();
        looked = true;
    }
};
[[maybe_unused]] ::testing::Environment* const first_look = ::testing::AddGlobalTestEnvironment(new FirstLook);

class Rush : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(32);
        rush::buffer = create_bitmap(640, 480);
        rand15::srand(1);  // the generator as a fresh process has it, then the game's start
        rush::reset_state();
    }
    void TearDown() override { destroy_bitmap(rush::buffer); }

    static void place(int slot, int x, int y) { rush::targets[slot] = {x, y, true}; }
    static int active_count() {
        int n = 0;
        for (const rush::Target& t : rush::targets) n += t.active;
        return n;
    }
};

struct Move {
    int from_x, from_y, to_x, to_y;
    std::vector<std::pair<int, int>> after;  // ball after each frame's move
};

TEST_F(Rush, BallRunsAlongTheLineAtMostNinetyNinePixelsAFrame) {
    const std::vector<Move> moves = {
        {0, 0, 150, 0, {{99, 0}, {150, 0}}},
        {0, 0, 200, 200, {{99, 99}, {198, 198}, {200, 200}}},
        {0, 0, 99, 40, {{99, 40}}},                   // 99 away: reached in one frame
        {0, 0, 100, 0, {{99, 0}, {100, 0}}},          // 100 away: one pixel short
        {500, 400, 0, 0, {{401, 321}, {302, 242}}},   // toward the corner, on the line
        {320, 240, 320, 479, {{320, 339}, {320, 438}, {320, 479}}},
        {320, 240, 320, 240, {{320, 240}}},           // pointer on the ball
    };
    for (const Move& m : moves) {
        rush::ball_x = m.from_x;
        rush::ball_y = m.from_y;
        headless::set_mouse(m.to_x, m.to_y);
        for (auto [x, y] : m.after) {
            rush::move_ball();
            EXPECT_EQ(rush::ball_x, x) << m.from_x << "," << m.from_y << " -> " << m.to_x << "," << m.to_y;
            EXPECT_EQ(rush::ball_y, y) << m.from_x << "," << m.from_y << " -> " << m.to_x << "," << m.to_y;
        }
    }
}

TEST_F(Rush, MoveCountsTheBallsOwnPositionAsTheFirstPoint) {
    headless::set_mouse(0, 0);
    rush::move_ball();
    EXPECT_EQ(rush::steps_taken, 1);
    headless::set_mouse(400, 0);
    rush::move_ball();
    EXPECT_EQ(rush::steps_taken, 100);
    // step_ball itself takes no point past the hundredth.
    rush::step_ball(rush::buffer, 7, 7, 0);
    EXPECT_EQ(rush::ball_x, 99);
    EXPECT_EQ(rush::ball_y, 0);
}

TEST_F(Rush, MovingDrawsNothing) {
    clear_bitmap(rush::buffer);
    headless::set_mouse(300, 200);
    rush::move_ball();
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; x += 7) ASSERT_EQ(getpixel(rush::buffer, x, y), 0);
}

TEST_F(Rush, SpawnTicksFallOnEvery41stFrameIntoTheLowestFreeSlot) {
    for (int frame = 1; frame <= 40; ++frame) rush::spawn_tick();
    EXPECT_EQ(active_count(), 0);
    EXPECT_EQ(rush::spawn_timer, 40);
    rush::spawn_tick();  // frame 41
    EXPECT_TRUE(rush::targets[0].active);
    EXPECT_EQ(active_count(), 1);
    EXPECT_EQ(rush::spawn_timer, 0);

    for (int tick = 2; tick <= 10; ++tick)
        for (int f = 0; f < 41; ++f) rush::spawn_tick();
    EXPECT_EQ(active_count(), 10);

    // A full table places nothing, draws no random number, and starts over.
    int next = rand15::rand();
    rand15::srand(1);
    for (int i = 0; i < 10 * 2; ++i) rand15::rand();
    for (int f = 0; f < 41; ++f) rush::spawn_tick();
    EXPECT_EQ(rush::spawn_timer, 0);
    EXPECT_EQ(rand15::rand(), next);

    rush::targets[3].active = false;
    rush::targets[6].active = false;
    rush::spawn_target();
    EXPECT_TRUE(rush::targets[3].active);
    EXPECT_FALSE(rush::targets[6].active);
}

TEST_F(Rush, TargetsFollowTheSameSequenceInEveryRunWithinTheirRanges) {
    // Nothing seeds the generator: not the start of the process,
    EXPECT_EQ(generator_before_the_tests, 1u) << "the generator was seeded before the tests ran";
    // nor the start of a game (the fixture's), nor its frames. A whole game
    // from the unseeded generator, the ball held in the corner where no
    // target reaches it, fills the ten slots from its first twenty values,
    // x from the first draw of each pair and y from the second; the other
    // 29 spawn ticks find the table full and draw nothing.
    headless::set_mouse(0, 0);
    rush::play([](unsigned int) {});
    ASSERT_EQ(rush::score, 0);
    EXPECT_EQ(rush::targets[0].x, 16838 % 600 + 20);
    EXPECT_EQ(rush::targets[0].y, 5758 % 460 + 20);
    const unsigned long after_the_game = rand15::state();
    rand15::srand(1);
    for (const rush::Target& t : rush::targets) {
        const int x = rand15::rand() % 600 + 20;
        const int y = rand15::rand() % 460 + 20;
        EXPECT_TRUE(t.active);
        EXPECT_EQ(t.x, x);
        EXPECT_EQ(t.y, y);
    }
    EXPECT_EQ(rand15::state(), after_the_game) << "a game draws twenty values";

    for (int i = 0; i < 2000; ++i) {
        rush::targets[0].active = false;
        rush::spawn_target();
        ASSERT_GE(rush::targets[0].x, 20);
        ASSERT_LE(rush::targets[0].x, 619);
        ASSERT_GE(rush::targets[0].y, 20);
        ASSERT_LE(rush::targets[0].y, 479);
    }
}

TEST_F(Rush, CollectionBoxIsStrictOnBothAxes) {
    const struct {
        int dx, dy;
        bool collected;
    } cases[] = {
        {0, 0, true},   {29, 29, true},  {-29, -29, true}, {29, -29, true},
        {30, 0, false}, {0, 30, false},  {-30, 0, false},  {0, -30, false},
        {29, 30, false}, {100, 0, false},
    };
    for (const auto& c : cases) {
        rush::reset_state();
        rush::ball_x = 300;
        rush::ball_y = 200;
        place(4, 300 + c.dx, 200 + c.dy);
        rush::collect_targets();
        EXPECT_EQ(!rush::targets[4].active, c.collected) << c.dx << "," << c.dy;
        EXPECT_EQ(rush::score, c.collected ? 100 : 0) << c.dx << "," << c.dy;
    }
}

TEST_F(Rush, EveryTargetInReachIsCollectedInOneFrame) {
    rush::ball_x = 300;
    rush::ball_y = 200;
    place(0, 320, 210);
    place(5, 280, 190);
    place(9, 360, 200);
    rush::collect_targets();
    EXPECT_EQ(rush::score, 200);
    EXPECT_FALSE(rush::targets[0].active);
    EXPECT_FALSE(rush::targets[5].active);
    EXPECT_TRUE(rush::targets[9].active);
}

TEST_F(Rush, OnlyTheEndOfTheMoveCollects) {
    place(0, 150, 0);  // on the way from (0, 0) to (250, 0), but not at its end
    headless::set_mouse(250, 0);
    rush::move_ball();
    rush::move_ball();
    rush::collect_targets();
    EXPECT_EQ(rush::ball_x, 198);
    EXPECT_TRUE(rush::targets[0].active);
    EXPECT_EQ(rush::score, 0);
}

TEST_F(Rush, FrameDrawsTheBallBeforeItsMoveAndTargetsOverIt) {
    rush::ball_x = 100;
    rush::ball_y = 100;
    place(0, 125, 100);  // overlaps the ball's old place, out of reach of its new one
    headless::set_mouse(199, 100);
    rush::run_frame();
    EXPECT_EQ(rush::ball_x, 199);
    EXPECT_EQ(headless::rgb_at(screen, 90, 100), ball_blue);        // ball where it was
    EXPECT_EQ(headless::rgb_at(screen, 112, 100), target_yellow);   // target covers it
    EXPECT_EQ(headless::rgb_at(screen, 199, 100), black);           // not yet where it went
    EXPECT_EQ(headless::rgb_at(screen, 125, 116), black);           // radius 15
    EXPECT_EQ(headless::rgb_at(screen, 125, 115), target_yellow);
}

TEST_F(Rush, BallAndTargetsAreFilledDiscsOfRadius15) {
    rush::ball_x = 100;
    rush::ball_y = 100;
    place(0, 300, 200);
    clear_bitmap(rush::buffer);
    rush::draw_ball();
    rush::draw_targets();
    const struct {
        int x, y;
        Rgb colour;
    } discs[] = {{100, 100, ball_blue}, {300, 200, target_yellow}};
    for (const auto& d : discs) {
        EXPECT_EQ(headless::rgb_at(rush::buffer, d.x, d.y), d.colour);
        for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
            EXPECT_EQ(headless::rgb_at(rush::buffer, d.x + 15 * dx, d.y + 15 * dy), d.colour) << d.colour;
            EXPECT_EQ(headless::rgb_at(rush::buffer, d.x + 16 * dx, d.y + 16 * dy), black) << d.colour;
        }
    }
}

// Each frame starts from a black buffer: the discs of the frame before
// are filled over, targets collected and the ball moved away leave nothing,
// and a new game on a buffer with something else in it starts black too.
// The rows that the frame tells the window it changed hold every row that
// differs from the frame before.
TEST_F(Rush, EveryFrameDrawsOnABufferAsBlackAsAWholeFillLeavesIt) {
    BITMAP* expected = create_bitmap(640, 480);
    BITMAP* before = create_bitmap(640, 480);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> x(-40, 680), y(-40, 520);
    for (int game = 0; game < 2; ++game) {
        clear_to_color(rush::buffer, makecol(255, 255, 255));  // left by whatever came before
        rush::reset_state();
        for (int frame = 0; frame < 400; ++frame) {
            const int sx = rush::ball_x, sy = rush::ball_y;
            // Now and then the pointer rests, and the ball reaches it and
            // collects what is in reach.
            if (frame % 40 < 30) headless::set_mouse(x(random), y(random));
            blit(rush::buffer, before, 0, 0, 0, 0, 640, 480);
            rush::run_frame();
            if (const std::vector<unsigned char> changed = rush::drawn.rows_changed(rush::buffer); !changed.empty()) {
                for (int row = 0; row < 480; ++row) {
                    ASSERT_TRUE(changed[row] || std::memcmp(rush::buffer->line[row], before->line[row], 640 * 4) == 0)
                        << "game " << game << ", frame " << frame << ": row " << row << " changed unsaid";
                }
            }
            clear_to_color(expected, makecol(0, 0, 0));
            circlefill(expected, sx, sy, rush::ball_radius, makecol(0, 128, 255));
            for (const rush::Target& t : rush::targets)
                if (t.active) circlefill(expected, t.x, t.y, rush::target_radius, makecol(255, 200, 0));
            for (int row = 0; row < 480; ++row)
                ASSERT_EQ(std::memcmp(rush::buffer->line[row], expected->line[row], 640 * 4), 0)
                    << "game " << game << ", frame " << frame << ", row " << row;
        }
    }
    EXPECT_GT(rush::score, 0) << "no target was collected";
    destroy_bitmap(expected);
    destroy_bitmap(before);
}

TEST_F(Rush, TargetPlacedInReachIsCollectedUnseen) {
    rush::spawn_timer = 40;
    rush::ball_x = 58;  // where the first target of the sequence lands
    rush::ball_y = 258;
    headless::set_mouse(58, 258);
    rush::run_frame();
    EXPECT_FALSE(rush::targets[0].active);
    EXPECT_EQ(rush::score, 100);
    EXPECT_EQ(headless::rgb_at(screen, 58, 272), ball_blue);  // only the ball is drawn
}

// What the game's loop saw of each frame, recorded at its sleep.
struct Recorder {
    static inline int frames = 0;
    static inline bool slept_25 = true;
    static inline std::map<int, std::string> missing;  // countdown texts not shown
    static inline const std::map<int, std::string> countdown = {
        {1, "39.39 sec left"}, {35, "39.5 sec left"}, {39, "39.1 sec left"},
        {40, "39.0 sec left"}, {41, "38.39 sec left"}, {1560, "1.0 sec left"},
        {1561, "0.39 sec left"}, {1600, "0.0 sec left"},
    };
    static void start() {
        frames = 0;
        slept_25 = true;
        missing.clear();
    }
    static void sleep(unsigned int ms) {
        ++frames;
        slept_25 = slept_25 && ms == 25;
        auto it = countdown.find(frames);
        if (it != countdown.end() && !headless::shows_text(screen, 0, 0, it->second, makecol(255, 255, 255)))
            missing.insert(*it);
    }
};

TEST_F(Rush, GameRunsExactly1600FramesEachFollowedByItsSleep) {
    headless::set_mouse(600, 400);
    Recorder::start();
    rush::play(Recorder::sleep);
    EXPECT_EQ(Recorder::frames, 1600);
    EXPECT_TRUE(Recorder::slept_25);
    for (const auto& [frame, text] : Recorder::missing) ADD_FAILURE() << "frame " << frame << ": no \"" << text << '"';
    EXPECT_EQ(rush::frames_left, 0);
}

TEST_F(Rush, FirstFrameShowsItsTextsOnAnOpaqueBlackBackground) {
    rush::run_frame();
    const int white = makecol(255, 255, 255);
    std::string why;
    EXPECT_TRUE(headless::shows_text(screen, 0, 0, "39.39 sec left", white, &why)) << why;
    EXPECT_TRUE(headless::shows_text(screen, 560, 0, "0 points", white, &why)) << why;
    // The ball's quarter disc in the corner shows below the text's rows only.
    EXPECT_EQ(headless::rgb_at(screen, 2, 9), ball_blue);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            if (getpixel(screen, x, y) != white) {
                ASSERT_EQ(headless::rgb_at(screen, x, y), black) << x << "," << y;
            }
        }
    // The texts go to the screen only; the buffer holds the field alone.
    EXPECT_EQ(headless::rgb_at(rush::buffer, 2, 2), ball_blue);
}

TEST_F(Rush, ScoreTextStartsAtTheSameColumnWhateverItsLength) {
    for (int s : {100, 900, 3900}) {
        rush::score = s;
        rush::run_frame();
        std::string text = std::to_string(s) + " points";
        std::string why;
        EXPECT_TRUE(headless::shows_text(screen, 560, 0, text, makecol(255, 255, 255), &why)) << why;
    }
}

TEST_F(Rush, AWholeGameHas39SpawnTicksAndScoresAtMost3900) {
    // The pointer sweeps the field so that targets keep being collected.
    int ticks = 0;
    for (int frame = 0; rush::frames_left > 0; ++frame) {
        headless::set_mouse((frame * 37) % 640, (frame * 53) % 480);
        rush::run_frame();
        ticks += rush::spawn_timer == 0;
    }
    EXPECT_EQ(ticks, 39);
    EXPECT_GT(rush::score, 0);
    EXPECT_LE(rush::score, 3900);
    EXPECT_EQ(rush::score % 100, 0);
}

// --- The sounds ---

TEST_F(Rush, EachEventMakesItsSoundInTheFrameItHappens) {
    using namespace rush::sfx;
    headless::Heard heard(rush::sounds);
    // A target reached, and two at once.
    rush::ball_x = 100;
    rush::ball_y = 100;
    place(0, 199, 100);
    headless::set_mouse(199, 100);
    rush::run_frame();
    EXPECT_EQ(heard.take(), std::vector<int>{target});
    place(1, 200, 100);
    place(2, 198, 102);
    rush::collect_targets();
    EXPECT_EQ(heard.take(), (std::vector<int>{target, target}));

    // The last five seconds tick as the countdown shows them, and its last
    // frame ends it: the frames of the whole countdown that make a sound
    // other than a target's.
    rush::reset_state();
    std::vector<std::pair<int, int>> heard_at;  // frame, sound
    for (int frame = 1; rush::frames_left > 0; ++frame) {
        rush::run_frame();
        for (int s : heard.take())
            if (s != target) heard_at.push_back({frame, s});
    }
    const std::vector<std::pair<int, int>> expected = {{1400, tick}, {1440, tick}, {1480, tick},
                                                       {1520, tick}, {1560, tick}, {1600, time_up}};
    EXPECT_EQ(heard_at, expected);
}

TEST_F(Rush, SoundsAreMadeAsKept) {
    // Changed only where a sound is meant to change.
    const std::uint64_t kept[rush::sfx::count] = {
        8040800177561783585ull,
        4557070711898721090ull,
        14980431377021698896ull,
    };
    EXPECT_EQ(headless::not_as_kept(rush::sounds, kept), "");
}

}  // namespace
