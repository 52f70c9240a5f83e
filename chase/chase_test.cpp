#include "chase.h"

#include "headless.h"
#include "rand15.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

using chase::Ball;
using chase::hunter;
using chase::pellets;
using chase::player;

// Colours as the 16-bit bitmaps hold them.
int colour(int r, int g, int b) { return makecol(r, g, b); }
const int mask = 0xF81F;  // magenta in 16 bits

class Chase : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(16);
        ASSERT_TRUE(chase::create_sprites());
        rand15::srand(1);
        chase::spawn_countdown = 1000;  // no spawn unless a test asks for one
        chase::reset_round();
    }
    void TearDown() override { chase::destroy_sprites(); }

    static void place_pellet(int slot, float x, float y) { pellets[slot] = {x, y, 1}; }
    static void step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            chase::ticks = 1;
            chase::update_step();
        }
    }
    static int pixel(BITMAP* bmp, int x, int y) { return getpixel(bmp, x, y); }

    stops::Resume resume{chase::ticks, chase::timer_period};
};

TEST_F(Chase, RoundResetPutsEverythingBackAndDropsPiledUpTicks) {
    player = {300, 200, 55, -7};
    hunter = {100, 100, 3, 4};
    chase::score = 12;
    chase::round_running = 0;
    chase::ticks = 4000;  // a long wait at the prompt
    chase::spawn_countdown = 33;
    place_pellet(0, 40, 41);
    place_pellet(99, 60, 61);

    chase::reset_round();
    EXPECT_EQ(chase::round_running, 1);
    EXPECT_EQ(chase::ticks, 0);
    EXPECT_EQ(chase::score, 0);
    EXPECT_EQ(chase::count_active_pellets(), 0);
    EXPECT_EQ(pellets[99].x, 60);  // a freed slot keeps its place
    EXPECT_EQ(chase::spawn_countdown, 33);
    for (const Ball& b : {player, hunter}) {
        EXPECT_EQ(b.vx, 0);
        EXPECT_EQ(b.vy, 0);
    }
    EXPECT_EQ(player.x, 50);
    EXPECT_EQ(player.y, 50);
    EXPECT_EQ(hunter.x, 590);
    EXPECT_EQ(hunter.y, 440);

    chase::spawn_pellet();  // what opens every round
    EXPECT_EQ(chase::count_active_pellets(), 1);
}

TEST_F(Chase, TimerTickAddsAStepAndEachStepTakesOne) {
    chase::timer_tick();
    chase::timer_tick();
    EXPECT_EQ(chase::ticks, 2);
    chase::update_step();
    EXPECT_EQ(chase::ticks, 1);
}

TEST_F(Chase, FirstStepFromRestPullsBy8AndMovesAHundredthOfIt) {
    headless::set_mouse(300, 50);  // straight to the right of the ball
    step();
    EXPECT_EQ(player.vx, 8.0f);
    EXPECT_EQ(player.vy, 0.0f);
    EXPECT_EQ(player.x, static_cast<float>(50 + 0.08));
    EXPECT_EQ(player.y, 50.0f);

    // The pull has the same size however far the pointer is.
    chase::reset_round();
    headless::set_mouse(639, 50);
    step();
    EXPECT_EQ(player.vx, 8.0f);
}

TEST_F(Chase, PointerOnTheCentrePullsAlongPlusX) {
    player = {200, 150, 0, 0};
    headless::set_mouse(200, 150);  // atan2(0, 0) is 0
    step();
    EXPECT_EQ(player.vx, 8.0f);
    EXPECT_EQ(player.vy, 0.0f);
}

TEST_F(Chase, SteeringAngleIsRoundedToSinglePrecisionBeforeItsCosine) {
    // Straight down: the single-precision right angle is a little past a
    // quarter turn, so its cosine is a small negative number, not zero.
    player = {200, 150, 0, 0};
    headless::set_mouse(200, 400);
    step();
    EXPECT_EQ(player.vy, 8.0f);
    EXPECT_LT(player.vx, -1e-7f);
    EXPECT_GT(player.vx, -1e-6f);
}

TEST_F(Chase, HunterIsPulledLikeASpringFromThePlayersNewCentre) {
    // The player moves straight away from the hunter: the pull's size comes
    // from the distance after that move (140.08), not before it (140).
    player = {300, 240, 0, 0};
    hunter = {300, 100, 0, 0};
    headless::set_mouse(300, 400);
    step();
    EXPECT_FLOAT_EQ(hunter.vy, 0.02f * 140.08f);
    EXPECT_FLOAT_EQ(hunter.y, 100 + 0.02f * 140.08f / 100);
    EXPECT_LT(std::fabs(hunter.vx), 1e-6f);

    // Twice as far, twice the pull.
    player = {300, 240, 0, 0};
    hunter = {20, 240, 0, 0};
    headless::set_mouse(300, 240);
    step();
    EXPECT_FLOAT_EQ(hunter.vx, 0.02f * 280.08f);
}

TEST_F(Chase, HuntersDirectionIsTakenBeforeThePlayerMoves) {
    // Hunter straight above; the player moves sideways this step. The
    // direction from the old centre is straight down, so the sideways pull
    // is only the rounding of a right angle, not 0.02 x 0.08.
    player = {300, 240, 0, 0};
    hunter = {300, 100, 0, 0};
    headless::set_mouse(600, 240);
    step();
    EXPECT_EQ(player.x, static_cast<float>(300 + 0.08));
    EXPECT_LT(std::fabs(hunter.vx), 1e-6f);
    EXPECT_FLOAT_EQ(hunter.vy, 0.02f * 140.0f);

    // Centres that coincide give the direction +x.
    player = {300, 240, 0, 0};
    hunter = {300, 240, 0, 0};
    step();
    EXPECT_GT(hunter.vx, 0.0f);
    EXPECT_EQ(hunter.vy, 0.0f);
}

TEST_F(Chase, NothingDampsTheBalls) {
    player = {320, 240, 300, -200};
    hunter = {320, 240, 0, 0};  // straight under: no pull across
    headless::set_mouse(320, 240);
    // Pull along +x from the pointer where the ball was: only vx changes.
    step();
    EXPECT_EQ(player.vy, -200.0f);
}

struct Wall {
    const char* what;
    Ball ball;      // the player's or, where hunter is set, the hunter's
    bool hunter;
    bool x_flips, y_flips;
};

TEST_F(Chase, WallsFlipOnlyStrictlyBeyondTheirLimits) {
    // Each ball lands where the case says after its move. The pointer sits
    // on the player's centre and the other ball on the same row, so no pull
    // acts along y and the player's pull is +8 along x. For the hunter's
    // cases the player is held still 50 to the hunter's right (its vx of -8
    // cancels its pull; off the field for the right wall, which only turns
    // the player's own velocity), so the hunter's pull is exactly +1 along x.
    const Wall cases[] = {
        {"player lands on x 620", {612, 200, 792, 0}, false, false, false},
        {"player lands past x 620", {613, 200, 792, 0}, false, true, false},
        {"player lands on x 10", {19, 200, -908, 0}, false, false, false},
        {"player lands past x 10", {19, 200, -909, 0}, false, true, false},
        {"player lands on y 460", {300, 459, 0, 100}, false, false, false},
        {"player lands past y 460", {300, 460, 0, 50}, false, false, true},
        {"player lands on y 10", {300, 11, 0, -100}, false, false, false},
        {"player lands past y 10", {300, 10, 0, -50}, false, false, true},
        {"hunter lands on y 440", {100, 439, 0, 100}, true, false, false},
        {"hunter lands past y 440", {100, 440, 0, 50}, true, false, true},
        {"hunter lands on y 20", {100, 21, 0, -100}, true, false, false},
        {"hunter lands past y 20", {100, 20, 0, -50}, true, false, true},
        {"hunter lands on x 600", {599, 200, 99, 0}, true, false, false},
        {"hunter lands past x 600", {599, 200, 100, 0}, true, true, false},
        {"hunter lands on x 20", {21, 200, -101, 0}, true, false, false},
        {"hunter lands past x 20", {21, 200, -102, 0}, true, true, false},
    };
    for (const Wall& c : cases) {
        const Ball& other_side = c.hunter ? Ball{c.ball.x + 50, c.ball.y, -8, 0} : Ball{100, c.ball.y, 0, 0};
        player = c.hunter ? other_side : c.ball;
        hunter = c.hunter ? c.ball : other_side;
        headless::set_mouse(static_cast<int>(player.x), static_cast<int>(player.y));
        step();
        const Ball& b = c.hunter ? hunter : player;
        float vx = c.ball.vx + (c.hunter ? 1 : 8);  // the pull alone
        EXPECT_EQ(b.vx, c.x_flips ? -vx : vx) << c.what;
        EXPECT_EQ(b.vy, c.y_flips ? -c.ball.vy : c.ball.vy) << c.what;
        if (!c.x_flips && !c.y_flips) {
            bool on_limit = c.hunter ? b.x == 600 || b.x == 20 || b.y == 440 || b.y == 20
                                     : b.x == 620 || b.x == 10 || b.y == 460 || b.y == 10;
            EXPECT_TRUE(on_limit) << c.what << ": " << b.x << "," << b.y;
        }
    }
}

TEST_F(Chase, LimitsAreNotSymmetric) {
    // 625 is inside the window's right half-ball but past the player's limit;
    // 605 likewise for the hunter; 465 and 445 for the bottom.
    player = {625, 465, 100, 100};
    hunter = {605, 445, 100, 100};
    headless::set_mouse(625, 465);
    step();
    EXPECT_LT(player.vx, 0);
    EXPECT_LT(player.vy, 0);
    EXPECT_LT(hunter.vx, 0);
    EXPECT_LT(hunter.vy, 0);
}

TEST_F(Chase, HunterOnItsStartingPointDoesNotFlip) {
    // The hunter sits on its bottom limit and the player straight to its
    // left: it stays on the limit and keeps its (tiny) upward pull.
    player = {300, 440, 0, 0};
    hunter = {590, 440, 0, 0};
    headless::set_mouse(300, 440);
    step();
    EXPECT_EQ(hunter.y, 440.0f);
    EXPECT_LE(hunter.vy, 0.0f);
    EXPECT_LT(hunter.vx, 0.0f);
}

TEST_F(Chase, BallBeyondALimitFlipsAtEveryStepUntilBackInside) {
    // Player far past the right limit, pointer to the left.
    player = {630, 200, 200, 0};
    hunter = {100, 200, 0, 0};
    headless::set_mouse(0, 200);
    step();
    EXPECT_EQ(player.vx, -192.0f);
    EXPECT_FLOAT_EQ(player.x, 631.92f);
    step();
    EXPECT_EQ(player.vx, 200.0f);
    EXPECT_FLOAT_EQ(player.x, 629.92f);

    // Hunter past the left limit, the player to its right.
    player = {300, 300, 0, 0};
    hunter = {10, 300, -100, 0};
    headless::set_mouse(300, 300);
    step();
    EXPECT_GT(hunter.vx, 90.0f);
    EXPECT_LT(hunter.x, 20.0f);
    step();
    EXPECT_LT(hunter.vx, -90.0f);
}

TEST_F(Chase, ContactTestsAreStrict) {
    const struct {
        float ax, ay, ar, bx, by, br;
        int overlap;
    } cases[] = {
        {300, 200, 10, 330, 200, 20, 0},            // player and hunter 30 apart
        {300, 200, 10, 318, 224, 20, 0},            // 30 apart on a slant
        {300, 200, 10, 329.99f, 200, 20, 1},        // any closer
        {300, 200, 10, 300, 200, 20, 1},            // same centre
        {300, 200, 10, 291, 188, 5, 0},             // pellet 15 apart
        {300, 200, 10, 291, 188.01f, 5, 1},
        {300, 200, 10, 285.01f, 200, 5, 1},
        {-20, -20, 10, 10, 10, 20, 0},
        // The difference rounded to single precision before it is squared:
        // 40 - 10.000001f is 30 in a float (no contact), just under it in
        // a double.
        {40, 200, 10, 10.000001f, 200, 20, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chase::circles_overlap(c.ax, c.ay, c.ar, c.bx, c.by, c.br), c.overlap)
            << c.ax << "," << c.ay << " r" << c.ar << " / " << c.bx << "," << c.by << " r" << c.br;
    EXPECT_EQ(chase::distance(0, 0, 3, 4), 5.0f);
    EXPECT_EQ(chase::distance(300.08f, 240, 300, 100), static_cast<float>(std::hypot(300.08f - 300.0, 140.0)));
}

TEST_F(Chase, CatchEndsTheRoundAt30AndBelowButTheStepGoesOn) {
    for (float gap : {31.0f, 30.5f, 29.5f, 10.0f}) {
        chase::reset_round();
        // Both at rest on one line with the pointer on the player: the
        // player moves 0.08 toward the hunter; the hunter 0.02 * gap / 100
        // toward the player.
        player = {300, 200, 0, 0};
        hunter = {300 + gap, 200, 0, 0};
        place_pellet(3, 312, 200);  // collected in the same step as any catch
        headless::set_mouse(300, 200);
        step();
        float left = hunter.x - player.x;
        EXPECT_EQ(chase::round_running, left < 30 ? 0 : 1) << gap;
        EXPECT_EQ(chase::score, 1) << gap;
    }
}

// The two balls after one step, worked out here from the rules themselves:
// every value in double precision from the stored floats, rounded to float
// where it is stored (the angles, the distance, each velocity and position).
struct Balls {
    Ball player, hunter;
    bool caught;
};

Balls step_by_the_rules(Ball p, Ball h, int pointer_x, int pointer_y) {
    const double mx = pointer_x, my = pointer_y;
    const float a_p = static_cast<float>(std::atan2(my - p.y, mx - p.x));
    const float a_h = static_cast<float>(std::atan2(double{p.y} - h.y, double{p.x} - h.x));
    p.vx = static_cast<float>(p.vx + 8 * std::cos(double{a_p}));
    p.vy = static_cast<float>(p.vy + 8 * std::sin(double{a_p}));
    p.x = static_cast<float>(p.x + p.vx / 100.0);
    p.y = static_cast<float>(p.y + p.vy / 100.0);
    const double dx = double{p.x} - h.x, dy = double{p.y} - h.y;
    const float d = static_cast<float>(std::sqrt(dx * dx + dy * dy));
    h.vx = static_cast<float>(h.vx + std::cos(double{a_h}) * 0.02 * d);
    h.vy = static_cast<float>(h.vy + std::sin(double{a_h}) * 0.02 * d);
    h.x = static_cast<float>(h.x + h.vx / 100.0);
    h.y = static_cast<float>(h.y + h.vy / 100.0);
    if (p.x < 10 || p.x > 620) p.vx = -p.vx;
    if (p.y < 10 || p.y > 460) p.vy = -p.vy;
    if (h.x < 20 || h.x > 600) h.vx = -h.vx;
    if (h.y < 20 || h.y > 440) h.vy = -h.vy;
    const float cx = static_cast<float>(double{p.x} - h.x), cy = static_cast<float>(double{p.y} - h.y);
    return {p, h, 30.0 * 30.0 > double{cx} * cx + double{cy} * cy};
}

TEST_F(Chase, StepsAgreeBitForBitWithTheRulesInDoubleStoredAsFloat) {
    // A value from lo to hi with every bit of a float's fraction in use.
    auto uniform = [](double lo, double hi) {
        const double u = (rand15::rand() * 32768.0 + rand15::rand()) / (32768.0 * 32768.0);
        return static_cast<float>(lo + (hi - lo) * u);
    };
    // The pointer anywhere in the window, on its first or last pixel one
    // time in four.
    auto pointer = [](int size) {
        const int r = rand15::rand() % 8;
        return r == 0 ? 0 : r == 1 ? size - 1 : rand15::rand() % size;
    };
    // Nine digits tell any two floats apart.
    auto show = [](const Ball& b) {
        std::ostringstream out;
        out << std::setprecision(9) << "{" << b.x << ", " << b.y << ", " << b.vx << ", " << b.vy << "}";
        return out.str();
    };

    rand15::srand(2024);
    for (int state = 0; state < 3000; ++state) {
        Ball p = {uniform(-30, 670), uniform(-30, 510), uniform(-300, 300), uniform(-300, 300)};
        Ball h = {uniform(-30, 670), uniform(-30, 510), uniform(-300, 300), uniform(-300, 300)};
        player = p;
        hunter = h;
        for (int n = 0; n < 4; ++n) {
            const int mx = pointer(640), my = pointer(480);
            const Balls want = step_by_the_rules(p, h, mx, my);
            headless::set_mouse(mx, my);
            chase::round_running = 1;
            chase::spawn_countdown = 1000;  // pellets stay out of it
            step();
            // Written out only when a check fails.
            auto where = [&] {
                return "state " + std::to_string(state) + " step " + std::to_string(n) + " from player " +
                       show(p) + " hunter " + show(h) + " pointer " + std::to_string(mx) + "," +
                       std::to_string(my) + "\n  game gives  player " + show(player) + " hunter " +
                       show(hunter) + "\n  rules give  player " + show(want.player) + " hunter " +
                       show(want.hunter);
            };
            EXPECT_EQ(player.x, want.player.x) << where();
            EXPECT_EQ(player.y, want.player.y) << where();
            EXPECT_EQ(player.vx, want.player.vx) << where();
            EXPECT_EQ(player.vy, want.player.vy) << where();
            EXPECT_EQ(hunter.x, want.hunter.x) << where();
            EXPECT_EQ(hunter.y, want.hunter.y) << where();
            EXPECT_EQ(hunter.vx, want.hunter.vx) << where();
            EXPECT_EQ(hunter.vy, want.hunter.vy) << where();
            EXPECT_EQ(chase::round_running, want.caught ? 0 : 1) << where();
            EXPECT_EQ(chase::ticks, 0) << where();
            if (HasFailure()) return;  // the first difference tells enough
            p = want.player;
            h = want.hunter;
        }
    }
}

TEST_F(Chase, SpawnReArmsTheCountdownAndDrawsCountdownThenXThenY) {
    rand15::srand(7);
    int r1 = rand15::rand(), r2 = rand15::rand(), r3 = rand15::rand();
    rand15::srand(7);
    place_pellet(0, 1, 1);
    place_pellet(2, 1, 1);
    chase::spawn_pellet();
    EXPECT_EQ(chase::spawn_countdown, r1 % 50 + 25);
    EXPECT_EQ(pellets[1].active, 1);  // the lowest free slot
    EXPECT_EQ(pellets[1].x, r2 % 600 + 20);
    EXPECT_EQ(pellets[1].y, r3 % 440 + 20);
    EXPECT_EQ(pellets[3].active, 0);

    // Over many spawns: interval 25..74, place within its area, whole pixels.
    for (int i = 0; i < 3000; ++i) {
        pellets[1].active = 0;
        chase::spawn_pellet();
        ASSERT_GE(chase::spawn_countdown, 25);
        ASSERT_LE(chase::spawn_countdown, 74);
        ASSERT_GE(pellets[1].x, 20);
        ASSERT_LE(pellets[1].x, 619);
        ASSERT_GE(pellets[1].y, 20);
        ASSERT_LE(pellets[1].y, 459);
        ASSERT_EQ(pellets[1].x, std::trunc(pellets[1].x));
    }
}

TEST_F(Chase, FullTableOnlyReArmsTheCountdown) {
    for (int i = 0; i < chase::pellet_slots; ++i) place_pellet(i, 100, 100);
    rand15::srand(3);
    int r1 = rand15::rand(), r2 = rand15::rand();
    rand15::srand(3);
    chase::spawn_countdown = 0;
    chase::spawn_pellet();
    EXPECT_EQ(chase::spawn_countdown, r1 % 50 + 25);
    EXPECT_EQ(chase::count_active_pellets(), 100);
    EXPECT_EQ(rand15::rand(), r2);  // only the countdown was drawn

    // One slot freed: the next spawn takes it.
    chase::collect_pellet(57);
    EXPECT_EQ(chase::score, 1);
    chase::spawn_pellet();
    EXPECT_EQ(chase::count_active_pellets(), 100);
    EXPECT_EQ(pellets[57].active, 1);
}

TEST_F(Chase, CountdownSpawnsWhenItRunsOutAndBeforeTheCollection) {
    player = {300, 200, 0, 0};
    headless::set_mouse(300, 200);
    // With seed 1 the spawn draws 16838, 5758, 10113: countdown 63 and a
    // pellet at (378, 453).
    rand15::srand(1);
    chase::spawn_countdown = 3;
    step(2);
    EXPECT_EQ(chase::count_active_pellets(), 0);
    EXPECT_EQ(chase::spawn_countdown, 1);
    player = {378, 453, 0, 0};
    hunter = {100, 100, 0, 0};
    headless::set_mouse(378, 453);
    step();
    EXPECT_EQ(chase::spawn_countdown, 63);
    // Placed under the player's ball and collected in the same step.
    EXPECT_EQ(pellets[0].x, 378);
    EXPECT_EQ(pellets[0].y, 453);
    EXPECT_EQ(pellets[0].active, 0);
    EXPECT_EQ(chase::score, 1);
}

TEST_F(Chase, EveryPelletTouchedInAStepIsCollected) {
    player = {300, 200, 0, 0};
    headless::set_mouse(300, 200);
    // After the step the player's centre is at (300.08, 200).
    place_pellet(5, 290, 200);
    place_pellet(17, 300, 214);
    place_pellet(40, 300.08f, 200);
    place_pellet(63, 315.08f, 200);  // exactly 15 away: stays
    place_pellet(80, 300, 230);
    step();
    EXPECT_EQ(chase::score, 3);
    EXPECT_EQ(pellets[5].active, 0);
    EXPECT_EQ(pellets[17].active, 0);
    EXPECT_EQ(pellets[40].active, 0);
    EXPECT_EQ(pellets[63].active, 1);
    EXPECT_EQ(pellets[80].active, 1);
}

TEST_F(Chase, StepsDueAfterTheCatchStillRunAndScore) {
    // The hunter sits on the player: the first of three due steps ends the
    // round; the third reaches a pellet ahead of the player.
    player = {200, 240, 500, 0};
    hunter = {200, 240, 500, 0};
    place_pellet(0, 228, 240);
    headless::set_mouse(639, 240);
    chase::ticks = 3;
    chase::run_round();  // the opening spawn goes to slot 1, at (378, 453)
    EXPECT_EQ(chase::ticks, 0);
    EXPECT_EQ(chase::round_running, 0);
    EXPECT_EQ(pellets[0].active, 0);
    EXPECT_EQ(pellets[1].active, 1);
    EXPECT_EQ(chase::score, 1);
    EXPECT_GT(player.x, 215.0f);
    // That pass's frame was shown, and the buffer cleared after it.
    std::string why;
    EXPECT_TRUE(headless::shows_text(screen, 1, 1, "Score: 1", colour(255, 255, 255), &why)) << why;
    EXPECT_EQ(pixel(screen, 378, 453), colour(0, 210, 0));
    for (int y = 0; y < 480; y += 5)
        for (int x = 0; x < 640; x += 5) ASSERT_EQ(pixel(chase::buffer, x, y), 0) << x << "," << y;
}

// A pass with no step due shows a frame only where the pointer moved, the
// one thing a frame draws from outside the state: the same state at the
// same pointer is the same picture. A new round shows its first frame
// whatever.
TEST_F(Chase, PassWithNoStepDueShowsAFrameOnlyWhereThePointerMoved) {
    const int yellow = colour(200, 200, 0), red = colour(255, 0, 0);
    player = {200, 150, 30, 40};
    headless::set_mouse(400, 300);
    chase::run_pass(resume);
    EXPECT_EQ(player.x, 200.0f);
    EXPECT_EQ(player.vx, 30.0f);
    EXPECT_EQ(pixel(screen, 200, 150), yellow) << "a new round's first frame";
    EXPECT_EQ(pixel(screen, 400, 300), red);

    clear_bitmap(screen);
    chase::run_pass(resume);
    EXPECT_EQ(pixel(screen, 200, 150), 0) << "a frame of the same picture";

    headless::set_mouse(410, 300);
    chase::run_pass(resume);
    EXPECT_EQ(pixel(screen, 410, 300), red) << "the cross where the pointer went";
    EXPECT_EQ(pixel(screen, 200, 150), yellow);
    EXPECT_EQ(player.x, 200.0f);

    clear_bitmap(screen);
    chase::ticks = 500;  // every due step runs before the frame, however many
    chase::run_pass(resume);
    EXPECT_EQ(chase::ticks, 0);
    EXPECT_NE(player.x, 200.0f);
    EXPECT_EQ(pixel(screen, 410, 300), red) << "a frame after the steps, the pointer still";

    clear_bitmap(screen);
    chase::reset_round();
    chase::run_pass(resume);
    EXPECT_EQ(pixel(screen, 410, 300), red) << "a new round's first frame, the pointer still";
}

TEST_F(Chase, SpritesArePaintedAsTheyShouldBe) {
    const int red = colour(255, 0, 0);
    // Cross: the lines stop at the bitmap's edge, crossing at (10, 10).
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(pixel(chase::cross_sprite, i, 10), red) << i;
        EXPECT_EQ(pixel(chase::cross_sprite, 10, i), red) << i;
    }
    EXPECT_EQ(pixel(chase::cross_sprite, 9, 9), mask);
    EXPECT_EQ(pixel(chase::cross_sprite, 19, 19), mask);
    EXPECT_EQ(pixel(chase::cross_sprite, 0, 0), mask);

    const struct {
        BITMAP* sprite;
        int size, centre, radius;
        int dark, bright;
        int hx, hy;  // a pixel of the highlight
    } balls[] = {
        {chase::player_sprite, 22, 10, 10, colour(200, 200, 0), colour(255, 255, 0), 6, 6},
        {chase::hunter_sprite, 42, 20, 20, colour(180, 180, 180), colour(220, 220, 220), 12, 12},
        {chase::pellet_sprite, 11, 5, 5, colour(0, 210, 0), colour(0, 255, 0), 3, 3},
    };
    for (const auto& b : balls) {
        ASSERT_EQ(b.sprite->w, b.size);
        ASSERT_EQ(b.sprite->h, b.size);
        ASSERT_EQ(bitmap_color_depth(b.sprite), 16);
        int c = b.centre, r = b.radius;
        EXPECT_EQ(pixel(b.sprite, c, c), b.dark) << b.size;          // the anchor is the centre
        EXPECT_EQ(pixel(b.sprite, c + r, c), b.dark) << b.size;      // disc reaches its radius
        EXPECT_EQ(pixel(b.sprite, c, c + r), b.dark) << b.size;
        EXPECT_EQ(pixel(b.sprite, c - r, c), b.dark) << b.size;
        EXPECT_EQ(pixel(b.sprite, b.hx, b.hy), b.bright) << b.size;  // highlight up left
        EXPECT_EQ(pixel(b.sprite, 0, 0), mask) << b.size;
        if (b.size == 2 * r + 1) continue;  // the pellet's disc fills its bitmap
        for (int i = 0; i < b.size; ++i) {  // the balls' last column and row stay clear
            EXPECT_EQ(pixel(b.sprite, b.size - 1, i), mask) << b.size;
            EXPECT_EQ(pixel(b.sprite, i, b.size - 1), mask) << b.size;
        }
    }
}

TEST_F(Chase, FrameDrawsPlayerHunterCrossPelletsThenScore) {
    const int white = colour(255, 255, 255);
    player = {100, 100, 0, 0};
    hunter = {125, 100, 0, 0};  // covers the player's right side
    headless::set_mouse(130, 100);  // cross over the hunter
    place_pellet(0, 130, 110);      // pellet over the cross's lower arm
    place_pellet(1, 10, 5);         // pellet under the score text
    chase::score = 42;
    chase::draw_frame();
    BITMAP* b = chase::buffer;
    EXPECT_EQ(pixel(b, 95, 100), colour(200, 200, 0));     // player alone
    EXPECT_EQ(pixel(b, 108, 100), colour(180, 180, 180));  // hunter over player
    EXPECT_EQ(pixel(b, 130, 100), colour(255, 0, 0));      // cross over hunter
    EXPECT_EQ(pixel(b, 120, 100), colour(255, 0, 0));      // its left arm, 10 long
    EXPECT_EQ(pixel(b, 139, 100), colour(255, 0, 0));      // its right arm, 9 long
    EXPECT_EQ(pixel(b, 140, 100), colour(180, 180, 180));
    for (int y = 105; y < 110; ++y) {                      // pellet over the cross's arm
        int p = pixel(b, 130, y);
        EXPECT_TRUE(p == colour(0, 210, 0) || p == colour(0, 255, 0)) << y;
    }
    EXPECT_EQ(pixel(b, 130, 110), colour(0, 210, 0));
    EXPECT_EQ(pixel(b, 128, 108), colour(0, 255, 0));
    std::string why;
    EXPECT_TRUE(headless::shows_text(b, 1, 1, "Score: 42", white, &why)) << why;
    EXPECT_EQ(pixel(b, 10, 9), colour(0, 210, 0));         // pellet below the text
    EXPECT_EQ(pixel(b, 300, 300), 0);                      // the rest stays black
}

TEST_F(Chase, SpritePositionsAreTruncatedTowardZero) {
    const struct {
        float x;
        int last_column;  // the disc's rightmost column
    } cases[] = {{9.5f, 20}, {5.5f, 16}, {100.9f, 110}, {-3.5f, 7}};
    for (const auto& c : cases) {
        clear_bitmap(chase::buffer);
        player = {c.x, 200, 0, 0};
        hunter = {500, 400, 0, 0};
        chase::draw_frame();
        EXPECT_EQ(pixel(chase::buffer, c.last_column, 200), colour(200, 200, 0)) << c.x;
        EXPECT_EQ(pixel(chase::buffer, c.last_column + 1, 200), 0) << c.x;
    }
    // Pellets and the hunter likewise.
    clear_bitmap(chase::buffer);
    player = {300, 300, 0, 0};
    hunter = {25.5f, 300, 0, 0};
    place_pellet(0, 400, 100);
    chase::draw_frame();
    EXPECT_EQ(pixel(chase::buffer, 45, 300), colour(180, 180, 180));  // 5 + 40
    EXPECT_EQ(pixel(chase::buffer, 46, 300), 0);
    EXPECT_EQ(pixel(chase::buffer, 395, 100), colour(0, 210, 0));
    EXPECT_EQ(pixel(chase::buffer, 394, 100), 0);
    EXPECT_EQ(pixel(chase::buffer, 405, 100), colour(0, 210, 0));
    EXPECT_EQ(pixel(chase::buffer, 406, 100), 0);
}

TEST_F(Chase, BallsAndPelletsFarOffTheFieldDrawNothing) {
    // Beyond the range of int, and within it at its ends, where the
    // library's clipping of a sprite's corner would overflow: a corner just
    // above INT_MIN on either axis reads far outside the sprite.
    const float nan = std::nanf("");
    const struct {
        float x, y;
    } far[] = {{-5e9f, 1e30f},  {nan, 3e9f},           {-2147483520.0f, 240},           {320, -2147483520.0f},
               {-2147483392.0f, -2147483392.0f}, {-2147483008.0f, 100}, {2147483520.0f, 2147483520.0f},
               {2147483520.0f, -2147483520.0f}, {-2147483648.0f, 0}};
    headless::set_mouse(320, 240);
    const int cross = colour(255, 0, 0), white = colour(255, 255, 255);
    for (const auto& f : far) {
        player = {f.x, f.y, 0, 0};
        hunter = {f.y, f.x, 0, 0};
        place_pellet(0, f.x, f.y);
        place_pellet(1, f.y, f.x);
        clear_bitmap(chase::buffer);
        chase::draw_frame();
        int drawn = 0;  // pixels other than the cross and the score text
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const int p = pixel(chase::buffer, x, y);
                drawn += p != 0 && p != cross && p != white;
            }
        EXPECT_EQ(drawn, 0) << f.x << ", " << f.y;
    }
}

struct Prompt {
    int buttons;
    int result;
};

TEST_F(Chase, PromptShowsTheScoreAndLeftButtonWinsOverRight) {
    const int white = colour(255, 255, 255);
    for (Prompt p : {Prompt{1, 0}, Prompt{2, 1}, Prompt{3, 0}, Prompt{1 | 4, 0}}) {
        clear_to_color(screen, colour(0, 0, 255));
        chase::score = 7;
        headless::set_mouse(300, 300, p.buttons);
        EXPECT_EQ(chase::game_over_prompt(), p.result) << p.buttons;
        std::string why;
        EXPECT_TRUE(headless::shows_text(screen, 1, 1,
                                         "Game over. Score: 7. Press Right LB to try again, RB to quit",
                                         white, &why))
            << why;
        EXPECT_EQ(pixel(screen, 320, 240), 0);  // the last frame is gone
        EXPECT_EQ(pixel(screen, 0, 0), 0);
    }
}

TEST_F(Chase, FirstFrameStartsFromABlackBuffer) {
    chase::destroy_sprites();
    ASSERT_TRUE(chase::create_sprites());
    for (int y = 0; y < 480; y += 3)
        for (int x = 0; x < 640; x += 3) ASSERT_EQ(pixel(chase::buffer, x, y), 0);
}

// --- The sounds ---

TEST_F(Chase, EachEventMakesItsSoundInTheStepItHappens) {
    using chase::sfx::caught;
    using chase::sfx::pellet;
    const struct {
        const char* what;
        float hunter_gap;                    // on the player's right
        std::vector<std::pair<float, float>> pellets;
        int steps;
        std::vector<std::vector<int>> heard;  // in each step
    } cases[] = {
        {"nothing", 200, {}, 2, {{}, {}}},
        {"a pellet", 200, {{305, 200}}, 2, {{pellet}, {}}},
        {"three pellets at once", 200, {{290, 200}, {300, 214}, {300.08f, 200}}, 1, {{pellet, pellet, pellet}}},
        // The catch is heard once, though the step after it may still run
        // with the balls touching.
        {"the catch, and a pellet in its step", 29.5f, {{312, 200}}, 3, {{caught, pellet}, {}, {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chase::reset_round();
        player = {300, 200, 0, 0};
        hunter = {300 + c.hunter_gap, 200, 0, 0};
        for (std::size_t i = 0; i < c.pellets.size(); ++i) place_pellet(static_cast<int>(i), c.pellets[i].first, c.pellets[i].second);
        headless::set_mouse(300, 200);
        headless::Heard heard(chase::sounds);
        for (int s = 0; s < c.steps; ++s) {
            step();
            EXPECT_EQ(heard.take(), c.heard[s]) << "step " << s + 1;
        }
    }
}

TEST_F(Chase, SoundsAreMadeAsKept) {
    // Changed only where a sound is meant to change.
    const std::uint64_t kept[chase::sfx::count] = {
        9579821708897622659ull,
        14116081860070487292ull,
    };
    EXPECT_EQ(headless::not_as_kept(chase::sounds, kept), "");
}

}  // namespace
