/*
 * Checks the gallery game end to end on a headless display: pacing of steps against a tick
 * counter, the 15-bit random draws and spawning, the list of field things, shooting and reloading,
 * hit boxes, falling, sprites, the heads-up line, game over and sounds. Each test runs on the
 * `Gallery` fixture, which starts the display, creates the bitmaps, resets the game state, seeds
 * the generator with 1 and puts the pointer at (320, 300). The helpers above the fixture run the
 * linear congruential generator backwards so that a chosen value comes next, and the tests use
 * this to trace exact results. Many checks compare floats bit for bit, which pins down where
 * single precision rounds.
 */
#include "gallery.h"

#include "headless.h"
#include "rand15.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace gallery;
using headless::Rgb;

// Colours as the RGB triples that `headless::rgb_at` reads back from a bitmap; each name is what
// the tests expect at that pixel, with magenta being what the sprites leave transparent.
constexpr Rgb black{0, 0, 0}, magenta{255, 0, 255}, cross_red{200, 0, 0}, face_blue{50, 80, 255},
    white{255, 255, 255}, bonus_yellow{255, 255, 0}, hud_red{255, 0, 0}, baddie_bits{0, 50, 255},
    bonus_bits{255, 200, 0};

// The generator's step worked backwards: the state before a step that
// ends in `state`, through the multiplier's inverse modulo 2^32.
uint32_t state_before(uint32_t state) {
    // The forward step is state = state * a + c modulo 2^32; the value drawn sits in the bits from
    // 16 up, which is why `next_rand_is` shifts r left by 16.
    const uint32_t a = 1103515245u, c = 12345u;
    // a is odd, so a * a is 1 modulo 8 and a is its own inverse to 3 bits; each pass of x * (2 - a
    // * x) doubles the correct bits, 3, 6, 12, 24, 48, so five passes cover all 32.
    uint32_t inverse = a;  // Newton's iteration
    for (int i = 0; i < 5; ++i) inverse *= 2u - a * inverse;
    // Undoes the step in reverse order: take away c, then multiply by the inverse, both wrapping
    // in unsigned 32-bit arithmetic.
    return (state - c) * inverse;
}

// Sets the generator so that its next value is r: the state before a step
// that lands on r << 16.
void next_rand_is(int r) { rand15::srand(state_before(static_cast<uint32_t>(r) << 16)); }

// The next n values of the generator, leaving it where it was.
std::vector<int> peek_rands(int n) {
    // `rand15::state()` is written through below, so it hands back the generator's state itself;
    // saving it here and restoring it after the draws leaves the sequence untouched.
    const unsigned long saved = rand15::state();
    std::vector<int> values;
    for (int i = 0; i < n; ++i) values.push_back(rand15::rand());
    rand15::state() = saved;
    return values;
}

// Sets the generator so that its value number n (0 for the next one) is r
// and every value before it passes earlier(number, value): a search over
// the state bits that a value leaves free (its low 16 bits and the top one).
// False when no state fits.
bool rand_number_is(int n, int r, const std::function<bool(int, int)>& earlier) {
    // A value fixes only state bits 16 to 30, so 2^17 candidate states can follow a draw of r:
    // every choice of the low 16 bits and of bit 31.
    for (uint32_t free = 0; free < (1u << 17); ++free) {
        // The state just after value n was drawn, with r in its value bits and the free bits taken
        // from `free`.
        uint32_t state = (static_cast<uint32_t>(r) << 16) | (free & 0xffffu) | (free >> 16 << 31);
        // n + 1 steps back reach the state before value 0, which is where `srand` must leave the
        // generator.
        for (int i = 0; i <= n; ++i) state = state_before(state);
        rand15::srand(state);
        const std::vector<int> v = peek_rands(n + 1);
        bool fits = v[n] == r;
        // Stops at the first earlier value that fails, so the first candidate that fits wins and
        // the generator is left on it.
        for (int i = 0; i < n && fits; ++i) fits = earlier(i, v[i]);
        if (fits) return true;
    }
    // Here the generator is left on the last candidate tried, not where it stood before the call.
    return false;
}

// A spawning first draw at difficulty 4 to 4.4 (all below 863 spawn), and a
// baddie from the kind draw.
bool spawns_a_baddie(int number, int value) { return number == 0 ? value < 863 : number != 1 || value % 16 != 0; }

// A field object for the list's own rules: alive as told, counting its
// deletions.
struct Marker : Thing {
    // `deleted` points at a counter outside the list, so it keeps counting after the marker is
    // gone.
    Marker(int id, bool living, int* deleted) : id(id), living(living), deleted(deleted) {}
    // Counts each deletion, so a check can tell whether the list destroyed a thing or only dropped
    // it.
    ~Marker() override { ++*deleted; }
    bool alive() override { return living; }
    int id;
    bool living;
    int* deleted;
};

// Fixture shared by every test: the game keeps its state in globals such as `things`,
// `difficulty`, `ticks`, `score`, `health` and `ammo`, so each test starts from `reset_state` and
// the fixed seed.
class Gallery : public ::testing::Test {
protected:
    // The display has to be started before `create_bitmaps`; the ASSERT ends set-up early when the
    // bitmaps cannot be made.
    void SetUp() override {
        headless::start(32);
        ASSERT_TRUE(create_bitmaps());
        reset_state();
        // A fixed seed, so a test that does not steer the generator sees the same draws on every
        // run.
        rand15::srand(1);
        headless::set_mouse(320, 300);
    }
    void TearDown() override {
        // Empties the shared list before the bitmaps go, so no thing is carried into the next
        // test.
        things.clear();
        destroy_bitmaps();
    }

    // Builds a T, hands it to the shared list and returns a raw pointer, valid only while the list
    // still holds it (until `remove_dead` or a `clear`).
    template <class T, class... Args>
    static T* add(Args... args) {
        auto owned = std::make_unique<T>(args...);
        T* thing = owned.get();
        things.push_back(std::move(owned));
        return thing;
    }
    static int count_particles() {
        int n = 0;
        // Counts by dynamic type, since the list holds every kind of thing behind `Thing`.
        for (auto& t : things) n += dynamic_cast<Particle*>(t.get()) != nullptr;
        return n;
    }
    // Difficulty after n steps from the start of a game.
    static float difficulty_after(int n) {
        float d = start_difficulty;
        // 0.0016 is a double, so each addition is done in double and rounded back to float, the
        // same per-step rounding that lets the checks compare difficulties exactly.
        for (int i = 0; i < n; ++i) d = static_cast<float>(d + 0.0016);
        return d;
    }
    // The baddie that a spawn creates n steps into a game when its speed
    // draw is `speed_draw`; nullptr (and a test failure) when none comes.
    static Baddie* spawn_baddie(int n, int speed_draw) {
        difficulty = difficulty_after(n);
        EXPECT_TRUE(rand_number_is(3, speed_draw, spawns_a_baddie));
        spawn();
        EXPECT_EQ(things.size(), 1u);
        return things.empty() ? nullptr : dynamic_cast<Baddie*>(things.front().get());
    }
    static int runs_of_steps(Play& play) {
        // A resume over the global tick counter at the timer rate, with its default clock.
        stops::Resume resume(ticks, BPS_TO_TIMER(timer_rate));
        return runs_of_steps(play, resume);
    }
    // Counts the steps a catch-up ran by redoing the float additions from the old difficulty until
    // it matches the new one; a catch-up that ran nothing leaves the difficulty as it was and
    // counts 0.
    static int runs_of_steps(Play& play, stops::Resume& resume) {
        const float before = difficulty;
        const bool stepped = catch_up(play, resume);
        int n = 0;
        for (float d = before; d != difficulty; d = static_cast<float>(d + 0.0016)) ++n;
        // `catch_up` reports whether it ran a step, and that must agree with the count.
        EXPECT_EQ(stepped, n > 0) << "whether it ran a step, on which the frame depends";
        return n;
    }
};

// --- pacing -----------------------------------------------------------

TEST_F(Gallery, CatchUpRunsOneStepPerTickAndLeavesTheCounterAtMinusOne) {
    // A counter of zero or below runs nothing and is left as it was; a positive counter k runs k
    // steps and ends at -1.
    const struct {
        int ticks, steps, after;
    } cases[] = {{0, 0, 0}, {-1, 0, -1}, {-5, 0, -5}, {1, 1, -1}, {2, 2, -1}, {7, 7, -1}};
    for (const auto& c : cases) {
        reset_state();
        Play play;
        ticks = c.ticks;
        EXPECT_EQ(runs_of_steps(play), c.steps) << c.ticks;
        EXPECT_EQ(ticks, c.after) << c.ticks;
    }
    // k ticks arriving while the counter stands at -1 run k - 1 steps.
    for (int k = 1; k <= 4; ++k) {
        Play play;
        ticks = -1;
        for (int i = 0; i < k; ++i) timer_tick();
        EXPECT_EQ(runs_of_steps(play), k - 1) << k;
        // One tick from -1 brings the counter to 0, which runs nothing and stays; two or more end
        // again at -1.
        EXPECT_EQ(ticks, k == 1 ? 0 : -1) << k;
    }
}

// From 0, a tick makes 1, a step runs and leaves -1; the next tick makes 0 and no step runs; so 60
// ticks give 30 steps and the counter reads 1, 0, 1, 0 after each tick.
TEST_F(Gallery, AFastDisplayStepsOnEverySecondTick) {
    Play play;
    int steps = 0;
    std::vector<int> seen;
    for (int tick = 0; tick < 60; ++tick) {
        timer_tick();
        seen.push_back(ticks);
        steps += runs_of_steps(play);
        draw_frame(play);  // every pass draws, with or without a step
    }
    EXPECT_EQ(steps, 30);
    EXPECT_EQ((std::vector<int>{seen.begin(), seen.begin() + 4}), (std::vector<int>{1, 0, 1, 0}));
    EXPECT_EQ(difficulty, difficulty_after(30));
}

// Stopped (Ctrl-Z, SIGSTOP) just after a look at the clock in the middle of
// a catch-up, the program goes on with the timer's burst of the whole stop
// already in the counter: the catch-up that was running must not play it.
TEST_F(Gallery, AStopInTheMiddleOfACatchUpIsNotPlayed) {
    // The stop is placed after the first, second and third look at the clock in turn.
    for (int stopped_after = 1; stopped_after <= 3; ++stopped_after) {
        SCOPED_TRACE("stopped after look " + std::to_string(stopped_after));
        reset_state();
        Play play;
        stops::Clock::time_point now{};
        int looks = 0;
        // A clock under the test's control: on the chosen look it jumps 4 seconds and puts the 4
        // seconds' worth of ticks into the counter at once, as a timer would on waking.
        stops::Resume resume(ticks, BPS_TO_TIMER(timer_rate), [&] {
            const auto seen = now;
            if (++looks == stopped_after) {
                now += std::chrono::seconds(4);
                ticks += 4 * timer_rate;
            }
            return seen;
        });
        ticks = 3;
        // The 3 steps that were due, and at most the one tick of the burst
        // that the read after the look may take.
        const int steps = runs_of_steps(play, resume);
        EXPECT_GE(steps, 3);
        EXPECT_LE(steps, 4);
    }
}

// Both ways of quitting set `play.quit` in the middle of a catch-up, yet all the steps that were
// due still run.
TEST_F(Gallery, EscapeAndTheLastHealthPointLetTheCatchUpFinish) {
    {
        Play play;
        key[KEY_ESC] = 1;
        headless::set_mouse(320, 300, 2);  // a reload in the first of the steps
        ticks = 3;
        EXPECT_EQ(runs_of_steps(play), 3);
        EXPECT_TRUE(play.quit);
        // A reload costs 250 points; it ran in the first step while escape was held.
        EXPECT_EQ(score, -250);
        key[KEY_ESC] = 0;
    }
    {
        reset_state();
        headless::set_mouse(320, 300);
        Play play;
        health = 1;
        add<Baddie>(100, 5.0f)->y = 486.0f;  // through in the first step
        add<Baddie>(200, 9.0f)->y = 472.0f;  // and this one in the second
        ticks = 2;
        EXPECT_EQ(runs_of_steps(play), 2);
        EXPECT_TRUE(play.quit);
        // Each baddie that gets through costs one point of health, and the second is counted even
        // after health reached 0, so it ends at -1.
        EXPECT_EQ(health, -1);
    }
}

// 22.5 is where the spawn bound 46 - 2 * difficulty falls to 1, past which every draw spawns.
TEST_F(Gallery, DifficultyAddsUpInSinglePrecisionAndPasses22AndAHalfAtStep11562) {
    Play play;
    for (int i = 0; i < 11561; ++i) step(play);
    EXPECT_LE(difficulty, 22.5f);
    step(play);
    EXPECT_GT(difficulty, 22.5f);
}

// --- random numbers and spawning -----------------------------------------

TEST_F(Gallery, RandomHelpersWorkOnFifteenBits) {
    next_rand_is(0);
    EXPECT_EQ(random_real(-2, 2), -2.0);
    next_rand_is(32767);
    EXPECT_EQ(random_real(-2, 2), 2.0);
    next_rand_is(32767);
    EXPECT_EQ(random_int(20, 620), 20 + 32767 % 601);
    next_rand_is(12345);
    EXPECT_EQ(random_int(-5, 5), -5 + 12345 % 11);

    // The draw is divided by 32767 first, then scaled: with 1186 scaling
    // first gives another double.
    const double a = 0.99f, b = 1.05f;
    const double divided_first = a + (1186 / 32767.0) * (b - a);
    // Ensures the two orders really differ for 1186, so the next check tells them apart.
    ASSERT_NE(divided_first, a + 1186 * (b - a) / 32767.0);
    next_rand_is(1186);
    const double got = random_real(0.99f, 1.05f);
    EXPECT_EQ(got, divided_first) << std::hexfloat << got << " for " << divided_first;
}

// The two spawn cases below lie where single precision decides: the draw s
// is compared with 1 as random_real returns it, in double precision, while
// the bound 46 - 2 * difficulty it is scaled to is passed in single
// precision. Each case would turn out the other way if that were not so.
TEST_F(Gallery, SpawnComparesTheUnroundedDrawAgainstASinglePrecisionBound) {
    {
        // s = 0.99999998..., which single precision would round up to 1.
        difficulty = 0x1.03cf76p+2f;  // about 4.0595
        // The bound worked out in double from the float difficulty, then rounded to float.
        const float bound = static_cast<float>(46 - 2 * static_cast<double>(difficulty));
        const double s = (865 / 32767.0) * bound;
        // Only the unrounded draw falls below 1, so a spawn here shows that the comparison is made
        // in double.
        ASSERT_LT(s, 1.0);
        ASSERT_FALSE(static_cast<float>(s) < 1.0f);
        next_rand_is(865);
        spawn();
        EXPECT_EQ(things.size(), 1u) << "865 spawns at difficulty " << difficulty;
    }
    {
        // The bound 37.793540000915527 rounds to 37.793541: 867 spawns
        // below the first, not below the second.
        things.clear();
        difficulty = 0x1.069b52p+2f;  // about 4.1032
        const double exact_bound = 46 - 2 * static_cast<double>(difficulty);
        const float bound = static_cast<float>(exact_bound);
        // With the bound rounded to float, 867 gives a draw of at least 1 and does not spawn; with
        // the exact bound it would, so the empty list shows the bound is rounded.
        ASSERT_FALSE((867 / 32767.0) * bound < 1.0);
        ASSERT_LT((867 / 32767.0) * exact_bound, 1.0);
        next_rand_is(867);
        spawn();
        EXPECT_TRUE(things.empty()) << "867 does not spawn at difficulty " << difficulty;
    }
}

TEST_F(Gallery, SpawnSpeedIsRoundedToSinglePrecisionBeforeAndAfterTheDifficulty) {
    // One step into a game, a baddie whose speed draw is 20.
    Baddie* baddie = spawn_baddie(1, 20);
    ASSERT_NE(baddie, nullptr);
    // The speed draw taken between the float values 0.99 and 1.05, in double.
    const double drawn = 0.99f + (20 / 32767.0) * (static_cast<double>(1.05f) - 0.99f);
    // The draw is rounded to float, multiplied by the difficulty in double and rounded again.
    const float rounded_twice = static_cast<float>(static_cast<float>(drawn) * static_cast<double>(difficulty));
    // Ensures rounding once gives a different float, so the exact match below shows both
    // roundings.
    ASSERT_NE(static_cast<float>(drawn * difficulty), rounded_twice);
    EXPECT_EQ(baddie->speed, rounded_twice) << std::hexfloat << baddie->speed << " for " << rounded_twice;
}

TEST_F(Gallery, SpawnChanceFollowsTheDifficulty) {
    const struct {
        float difficulty;
        int last_spawning;  // the largest value of the spawn draw that spawns
    } cases[] = {{4.0f, 862}, {10.0f, 1260}, {15.0f, 2047}, {20.0f, 5461}, {22.0f, 16383}, {22.5f, 32766}};
    for (const auto& c : cases) {
        difficulty = c.difficulty;
        things.clear();
        next_rand_is(c.last_spawning);
        spawn();
        EXPECT_EQ(things.size(), 1u) << c.difficulty;
        things.clear();
        next_rand_is(c.last_spawning + 1);
        // The value after the spawn draw; a step without a spawn uses only that one draw, so this
        // is what comes next.
        const int following = peek_rands(2)[1];
        spawn();
        EXPECT_TRUE(things.empty()) << c.difficulty;
        EXPECT_EQ(rand15::rand(), following) << "a step that does not spawn draws one value";
    }
    // At 22.6 the bound is 0.8, so even 32767 gives a draw below 1.
    difficulty = 22.6f;  // past 22.5 every value spawns
    next_rand_is(32767);
    spawn();
    EXPECT_EQ(things.size(), 1u);
}

TEST_F(Gallery, SpawnDrawsChanceKindColumnAndSpeedInThatOrder) {
    for (bool want_bonus : {false, true}) {
        // Find a spawning first value after which the kind draw gives what we want.
        std::vector<int> v;
        // Tries first values up to 862, which all spawn at the starting difficulty, until the kind
        // draw gives the wanted kind: a value divisible by 16 makes a bonus.
        for (int r = 0; r <= 862; ++r) {
            next_rand_is(r);
            v = peek_rands(5);
            if ((v[1] % 16 == 0) == want_bonus) break;
        }
        ASSERT_EQ(v[1] % 16 == 0, want_bonus);
        things.clear();
        spawn();
        ASSERT_EQ(things.size(), 1u);
        // Value 3 is the speed draw, scaled by the starting difficulty of 4.
        const float speed = static_cast<float>(
            static_cast<float>(0.99f + v[3] / 32767.0 * (static_cast<double>(1.05f) - 0.99f)) * 4.0);
        Thing* t = things.front().get();
        if (want_bonus) {
            auto* bonus = dynamic_cast<Bonus*>(t);
            ASSERT_NE(bonus, nullptr);
            // Value 2 picks the column, 20 + r % 601, which is 20 to 620; a new target always
            // starts at row -20.
            EXPECT_EQ(bonus->x, 20 + v[2] % 601);
            EXPECT_EQ(bonus->y, -20.0f);
            EXPECT_EQ(bonus->speed, speed);
        } else {
            auto* baddie = dynamic_cast<Baddie*>(t);
            ASSERT_NE(baddie, nullptr);
            EXPECT_EQ(baddie->x, 20 + v[2] % 601);
            EXPECT_EQ(baddie->y, -20.0f);
            EXPECT_EQ(baddie->speed, speed);
            EXPECT_FALSE(baddie->dead);
        }
        // Four draws: chance, kind, column and speed; the fifth value is still to come.
        EXPECT_EQ(rand15::rand(), v[4]) << "a spawn draws four values";
    }
}

TEST_F(Gallery, ANewTargetMovesInTheStepThatMadeIt) {
    Play play;
    // 0 always spawns.
    next_rand_is(0);
    step(play);
    ASSERT_EQ(things.size(), 1u);
    float y, speed;
    if (auto* baddie = dynamic_cast<Baddie*>(things.front().get())) {
        y = baddie->y;
        speed = baddie->speed;
    } else {
        auto* bonus = dynamic_cast<Bonus*>(things.front().get());
        ASSERT_NE(bonus, nullptr);
        y = bonus->y;
        speed = bonus->speed;
    }
    // The step that spawned the target also moved it once, by its speed.
    EXPECT_EQ(y, -20.0f + speed);
    // Speeds lie between 0.99 and 1.05 times the starting difficulty of 4, with a small margin for
    // rounding.
    EXPECT_GT(speed, 0.99f * 4 - 0.001f);
    EXPECT_LT(speed, 1.05f * 4 + 0.001f);
}

// --- the thing list -------------------------------------------------------

TEST_F(Gallery, RemovalDeletesTheDeadAndKeepsTheOthersInOrder) {
    // 'a' marks a living marker and 'd' a dead one; the patterns cover an empty list, all one
    // kind, and dead runs at the start, the end and between living ones.
    const char* patterns[] = {"", "d", "a", "ddd", "aaa", "daaa", "aaad", "addda", "dadad", "aadda"};
    for (const std::string pattern : patterns) {
        int deleted = 0;
        things.clear();
        std::vector<int> survivors;
        for (int i = 0; i < static_cast<int>(pattern.size()); ++i) {
            add<Marker>(i, pattern[i] == 'a', &deleted);
            if (pattern[i] == 'a') survivors.push_back(i);
        }
        remove_dead();
        std::vector<int> left;
        // Only markers are in the list here, so the static cast holds.
        for (auto& t : things) left.push_back(static_cast<Marker*>(t.get())->id);
        EXPECT_EQ(left, survivors) << pattern;
        EXPECT_EQ(deleted, static_cast<int>(pattern.size() - survivors.size())) << pattern;
        things.clear();
        // Clearing deletes the survivors too, so every marker is deleted exactly once.
        EXPECT_EQ(deleted, static_cast<int>(pattern.size())) << "the list owns what it holds";
    }
}

TEST_F(Gallery, AShotReachesWhatTheShotItselfAppends) {
    // Static because a local struct cannot capture; reset below before each use.
    static int late_hits = 0;
    struct Late : Thing {
        void hit(int, int) override { ++late_hits; }
    };
    struct Splitter : Thing {
        // Appends to the list while `shoot` is going through it.
        void hit(int, int) override { things.push_back(std::make_unique<Late>()); }
    };
    late_hits = 0;
    add<Splitter>();
    add<Splitter>();
    shoot(0, 0);
    // Two splitters and the two things they appended: both appended things were reached by the
    // same shot.
    EXPECT_EQ(things.size(), 4u);
    EXPECT_EQ(late_hits, 2);
}

// --- shooting and reloading ------------------------------------------------

TEST_F(Gallery, ShotsAndReloadsFireOnAChangeToExactlyOneOrTwo) {
    // A shot fires when the buttons change to exactly 1 and a reload when they change to exactly
    // 2; a reload refills to 6 and costs 250 points. In the case 3, 1, 3, 2 from 4 rounds, only
    // the changes to 1 and to 2 act: 4 becomes 3, then 6, with -250.
    const struct {
        const char* what;
        int last_buttons;
        std::vector<int> buttons;  // mouse_b in successive steps
        int ammo_before, ammo_after, score_after;
    } cases[] = {
        {"left press shoots", 0, {1}, 6, 5, 0},
        {"holding left shoots once", 0, {1, 1, 1, 1}, 6, 5, 0},
        {"left, release, left shoots twice", 0, {1, 0, 1}, 6, 4, 0},
        {"releasing right while left is held shoots", 3, {1}, 6, 5, 0},
        {"left added to right does not shoot", 2, {3}, 6, 6, 0},
        {"left alone after both shoots, then right reloads", 0, {3, 1, 3, 2}, 4, 6, -250},
        {"no ammunition, no shot", 0, {1}, 0, 0, 0},
        {"right press reloads", 0, {2}, 3, 6, -250},
        {"holding right reloads once", 0, {2, 2, 2}, 3, 6, -250},
        {"a reload at full ammunition still costs", 0, {2}, 6, 6, -250},
        {"releasing left while right is held reloads", 3, {2}, 1, 6, -250},
        {"right added to left does not reload", 1, {3}, 5, 5, 0},
        {"two reloads", 0, {2, 0, 2}, 6, 6, -500},
        {"middle button does nothing", 0, {4, 5, 6, 7}, 6, 6, 0},
    };
    for (const auto& c : cases) {
        reset_state();
        Play play;
        play.last_buttons = c.last_buttons;
        ammo = c.ammo_before;
        for (int b : c.buttons) {
            headless::set_mouse(320, 300, b);
            step(play);
            // Each step records the buttons it saw, for the next step's comparison.
            EXPECT_EQ(play.last_buttons, b) << c.what;
        }
        EXPECT_EQ(ammo, c.ammo_after) << c.what;
        EXPECT_EQ(score, c.score_after) << c.what;
    }
}

TEST_F(Gallery, AShotAtParticlesOnlyTakesAmmunition) {
    Play play;
    // A particle under the pointer, colour of a baddie's fragments.
    add<Particle>(320, 300, 0.0f, 0.0f, makecol(0, 50, 255));
    headless::set_mouse(320, 300, 1);
    step(play);
    // The shot is fired and costs a round, but particles cannot be hit.
    EXPECT_EQ(ammo, 5);
    EXPECT_EQ(score, 0);
    EXPECT_EQ(count_particles(), 1);
}

TEST_F(Gallery, HitBoxesAreStrict) {
    // A baddie is hit when both distances from its centre are below 15; a bonus when dx² + dy² is
    // below 100. For instance (306, 207) gives 36 + 49 = 85, a hit, and (306, 208) gives 100, a
    // miss.
    const struct {
        bool bonus;
        float y;
        int mx, my;
        bool hit;
    } cases[] = {
        {false, 200, 314, 214, true},   {false, 200, 286, 186, true},   {false, 200, 315, 200, false},
        {false, 200, 285, 200, false},  {false, 200, 300, 215, false},  {false, 200, 300, 185, false},
        {false, 200.5f, 300, 215, true}, {false, 200.5f, 300, 185, false},
        {true, 200, 306, 207, true},    {true, 200, 306, 208, false},   {true, 200, 310, 200, false},
        {true, 200, 300, 191, true},    {true, 200, 293, 193, true},    {true, 200, 300, 210, false},
    };
    for (const auto& c : cases) {
        reset_state();
        bool dead;
        if (c.bonus) {
            auto* b = add<Bonus>(300, 1.0f);
            b->y = c.y;
            b->hit(c.mx, c.my);
            dead = b->dead;
        } else {
            auto* b = add<Baddie>(300, 1.0f);
            b->y = c.y;
            b->hit(c.mx, c.my);
            dead = b->dead;
        }
        // At the starting difficulty of 4, a baddie scores 25 times the difficulty and a bonus 100
        // times; each hit adds 20 particles.
        const int points = c.bonus ? 400 : 100;
        EXPECT_EQ(dead, c.hit) << c.bonus << " " << c.y << " at " << c.mx << "," << c.my;
        EXPECT_EQ(score, c.hit ? points : 0) << c.bonus << " " << c.y << " at " << c.mx << "," << c.my;
        EXPECT_EQ(count_particles(), c.hit ? 20 : 0);
    }
}

TEST_F(Gallery, ABaddiesHitTestFormsEachDifferenceInSinglePrecision) {
    // A baddie spawned 240 steps into a game with speed draw 32375 falls 4.6
    // a step; five steps on it stands 2^-21 below row 3.
    Baddie* baddie = spawn_baddie(240, 32375);
    ASSERT_NE(baddie, nullptr);
    ASSERT_EQ(baddie->speed, 4.6f);
    for (int i = 0; i < 5; ++i) baddie->update();
    // The exact float position after five moves.
    ASSERT_EQ(baddie->y, 0x1.800004p+1f);
    // From row 18 that is 15 - 2^-21 away, which single precision rounds to
    // 15: a miss.
    const double dy = 18 - static_cast<double>(baddie->y);
    ASSERT_LT(dy, 15.0);
    // The exact distance is just below 15, but as a float it is 15, so the strict test fails.
    ASSERT_EQ(static_cast<float>(dy), 15.0f);
    const int mx = static_cast<int>(baddie->x);
    baddie->hit(mx, 18);
    EXPECT_FALSE(baddie->dead);
    EXPECT_EQ(score, 0);
    // One row up the distance is about 14, well inside.
    baddie->hit(mx, 17);
    EXPECT_TRUE(baddie->dead);
}

TEST_F(Gallery, OneShotHitsOverlappingTargetsAndScoresEachAtTheDifficultyOfTheShot) {
    // At 6.5, the baddie scores 25 * 6.5 = 162.5, taken down to 162, and the bonus 100 * 6.5 =
    // 650.
    difficulty = 6.5f;
    add<Baddie>(300, 4.0f)->y = 200.0f;
    add<Bonus>(302, 4.0f)->y = 203.0f;
    add<Baddie>(400, 4.0f)->y = 200.0f;  // out of reach
    shoot(301, 201);
    EXPECT_EQ(score, 162 + 650);
    // The three targets stay in the list (the two hit are only marked dead) and 20 particles are
    // added for each hit.
    EXPECT_EQ(things.size(), 3u + 40u);
    int blue = 0, orange = 0;
    for (auto& t : things)
        if (auto* p = dynamic_cast<Particle*>(t.get())) {
            // Blue fragments come from the baddie and orange ones from the bonus.
            blue += p->colour == makecol(0, 50, 255);
            orange += p->colour == makecol(255, 200, 0);
        }
    EXPECT_EQ(blue, 20);
    EXPECT_EQ(orange, 20);
}

TEST_F(Gallery, AHitDrawsFourValuesPerParticleInOrder) {
    auto* baddie = add<Baddie>(300, 4.0f);
    baddie->y = 200.9f;
    rand15::srand(77);
    // 81 values: four for each of 20 particles and one more to see where the hit left the
    // generator.
    const std::vector<int> v = peek_rands(81);
    baddie->hit(300, 200);
    ASSERT_EQ(things.size(), 21u);
    // The particles follow the baddie in the list, in the order they were made.
    auto it = std::next(things.begin());
    for (int i = 0; i < 20; ++i, ++it) {
        auto* p = dynamic_cast<Particle*>(it->get());
        ASSERT_NE(p, nullptr);
        // Each particle draws x and y offsets of -5 to 5, then vx and vy between -2 and 2, in that
        // order.
        EXPECT_EQ(p->x, 300 - 5 + v[4 * i] % 11) << i;
        EXPECT_EQ(p->y, 200 - 5 + v[4 * i + 1] % 11) << i;  // from the truncated centre
        EXPECT_EQ(p->vx, static_cast<float>(-2 + v[4 * i + 2] / 32767.0 * 4)) << i;
        EXPECT_EQ(p->vy, static_cast<float>(-2 + v[4 * i + 3] / 32767.0 * 4)) << i;
    }
    EXPECT_EQ(rand15::rand(), v[80]) << "a hit draws 80 values";
}

// --- targets falling --------------------------------------------------------

TEST_F(Gallery, ABaddieThroughCostsHealthABonusThroughCostsNothing) {
    Play play;
    // A target is through once its y reaches 490.
    add<Baddie>(100, 4.0f)->y = 486.0f;  // exactly 490 after its move
    add<Bonus>(200, 4.0f)->y = 486.0f;
    add<Baddie>(300, 4.0f)->y = 485.5f;  // 489.5: still in
    update_things();
    remove_dead();
    // Health starts at 4; the baddie through takes one, the bonus through takes none and scores
    // nothing.
    EXPECT_EQ(health, 3);
    EXPECT_EQ(score, 0);
    ASSERT_EQ(things.size(), 1u);
    // Both targets that got through are removed; only the baddie still in the field stays.
    EXPECT_EQ(static_cast<Baddie*>(things.front().get())->x, 300.0f);
}

TEST_F(Gallery, AShotBaddieIsDrawnUntilTheNextStepMovesItOnceMoreAndCanStillCostHealth) {
    Play play;
    auto* baddie = add<Baddie>(320, 4.0f);
    baddie->y = 483.0f;
    // The baddie moves to 487 before the shot is tested, 8 rows from the pointer, inside the box.
    headless::set_mouse(320, 479, 1);  // 487 after this step's move: 8 rows below the pointer
    next_rand_is(32767);               // no spawn
    step(play);
    EXPECT_TRUE(baddie->dead);
    EXPECT_EQ(score, 100);
    // Shot in this step, it has not yet reached 490.
    EXPECT_EQ(health, 4);
    draw_frame(play);
    // A dead target stays in the list until the next step removes it, so this frame still shows
    // its face.
    EXPECT_EQ(headless::rgb_at(screen, 316, 476), face_blue) << "still drawn before the next step";
    next_rand_is(32767);
    step(play);  // 491: through
    // Its next move takes it to 491, and being dead does not stop it costing health.
    EXPECT_EQ(health, 3);
    for (auto& t : things) EXPECT_EQ(dynamic_cast<Baddie*>(t.get()), nullptr) << "the baddie is gone";
}

// --- drawing --------------------------------------------------------------

// Rows of a sprite: '.' magenta, 'R' crosshair red, 'b' face blue, 'W' white,
// '#' black.
void expect_sprite(BITMAP* sprite, const std::vector<std::string>& rows) {
    // The sprite must have exactly as many rows as given, and each row exactly as many columns.
    ASSERT_EQ(sprite->h, static_cast<int>(rows.size()));
    for (int y = 0; y < sprite->h; ++y) {
        ASSERT_EQ(sprite->w, static_cast<int>(rows[y].size()));
        for (int x = 0; x < sprite->w; ++x) {
            const char c = rows[y][x];
            // Every character other than those four is taken as black.
            const Rgb want = c == '.' ? magenta : c == 'R' ? cross_red : c == 'b' ? face_blue : c == 'W' ? white : black;
            EXPECT_EQ(headless::rgb_at(sprite, x, y), want) << "(" << x << ", " << y << ")";
        }
    }
}

// 40 by 40 pixels with the centre at column 20, row 20, where the ring's ticks leave a gap.
TEST_F(Gallery, CrosshairSpriteIsARingWithFourTicks) {
    expect_sprite(crosshair_sprite, {
        "....................R...................",
        "....................R...................",
        "....................R...................",
        "....................R...................",
        ".................RRRRRRR................",
        "..............RRR...R...RRR.............",
        "............RR......R......RR...........",
        "...........R........R........R..........",
        ".........RR.........R.........RR........",
        "........R...........R...........R.......",
        "........R...........R...........R.......",
        ".......R............R............R......",
        "......R.............R.............R.....",
        "......R...........................R.....",
        ".....R.............................R....",
        ".....R.............................R....",
        ".....R.............................R....",
        "....R...............................R...",
        "....R...............................R...",
        "....R...............................R...",
        "RRRRRRRRRRRRR...............RRRRRRRRRRRR",
        "....R...............................R...",
        "....R...............................R...",
        "....R...............................R...",
        ".....R.............................R....",
        ".....R.............................R....",
        ".....R.............................R....",
        "......R...........................R.....",
        "......R.............R.............R.....",
        ".......R............R............R......",
        "........R...........R...........R.......",
        "........R...........R...........R.......",
        ".........RR.........R.........RR........",
        "...........R........R........R..........",
        "............RR......R......RR...........",
        "..............RRR...R...RRR.............",
        ".................RRRRRRR................",
        "....................R...................",
        "....................R...................",
        "....................R...................",
    });
}

// 32 by 32; the magenta corners are what drawing leaves out.
TEST_F(Gallery, BaddieSpriteIsAFaceWithTransparentCorners) {
    expect_sprite(baddie_sprite, {
        ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
        "bb#############################b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbb##bbbbbbbbbbbbbbbbb##bbb#b",
        "bb#bbbbb###bbbbbbbbbbb###bbbbb#b",
        "bb#bbbbbbbb##bbbbbbb##bbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbb#######bbbbbbb#######bbb#b",
        "bb#bbb#WWWWW#bbbbbbb#WWWWW#bbb#b",
        "bb#bbb#WW####bbbbbbb#WW####bbb#b",
        "bb#bbb#WW####bbbbbbb#WW####bbb#b",
        "bb#bbb#######bbbbbbb#######bbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbb#################bbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#bbbbbbbbbbbbbbbbbbbbbbbbbbb#b",
        "bb#############################b",
        ".bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.",
    });
}

TEST_F(Gallery, TargetsAreDrawnAtTheirTruncatedPositions) {
    const int green = makecol(0, 255, 0);
    clear_to_color(buffer, green);
    auto* face = add<Baddie>(100, 1.0f);
    // The sprite is drawn from the truncated position minus 16 on both axes.
    face->y = 100.9f;  // drawn as 100: columns and rows 84..115
    face->draw();
    EXPECT_EQ(headless::rgb_at(buffer, 84, 84), (Rgb{0, 255, 0})) << "corners stay transparent";
    EXPECT_EQ(headless::rgb_at(buffer, 115, 115), (Rgb{0, 255, 0}));
    EXPECT_EQ(headless::rgb_at(buffer, 85, 84), face_blue);
    // The black outline begins at the sprite's third row and column.
    EXPECT_EQ(headless::rgb_at(buffer, 86, 86), black);
    EXPECT_EQ(headless::rgb_at(buffer, 100, 116), (Rgb{0, 255, 0}));

    clear_bitmap(buffer);
    auto* high = add<Baddie>(300, 1.0f);
    // -0.6 truncates to 0, so the face spans rows -16 to 15 and only its lower half is on the
    // bitmap.
    high->y = -0.6f;  // truncated toward zero: row 0, so the face ends at row 15
    high->draw();
    EXPECT_EQ(headless::rgb_at(buffer, 300, 15), face_blue);
    EXPECT_EQ(headless::rgb_at(buffer, 300, 16), black);

    // A bonus is a filled disc of radius 10 around its truncated centre, here (500, 200).
    auto* disc = add<Bonus>(500, 1.0f);
    disc->y = 200.7f;
    disc->draw();
    EXPECT_EQ(headless::rgb_at(buffer, 500, 190), bonus_yellow);
    EXPECT_EQ(headless::rgb_at(buffer, 500, 189), black);
    EXPECT_EQ(headless::rgb_at(buffer, 510, 200), bonus_yellow);
    EXPECT_EQ(headless::rgb_at(buffer, 511, 200), black);
    EXPECT_EQ(headless::rgb_at(buffer, 500, 210), bonus_yellow);
    EXPECT_EQ(headless::rgb_at(buffer, 500, 211), black);
}

// --- particles -------------------------------------------------------------

TEST_F(Gallery, ParticlesFallUnderGravityKeepingTheirSideways) {
    auto* p = add<Particle>(100, 240, 1.5f, -1.0f, makecol(0, 50, 255));
    for (int n = 1; n <= 20; ++n) {
        p->update();
        // x moves by vx each step, which gravity does not change.
        EXPECT_NEAR(p->x, 100 + 1.5 * n, 1e-3) << n;
        // vy gains 0.2 before each move, so after n moves y is 240 + the sum of (-1 + 0.2 k) for k
        // = 1 to n, which is 240 - n + 0.1 n (n + 1).
        EXPECT_NEAR(p->y, 240 - n + 0.1 * n * (n + 1), 1e-3) << n;
        EXPECT_EQ(p->vx, 1.5f);
    }
}

TEST_F(Gallery, AParticleIsRemovedOnceItReachesRow480) {
    // From rest at row 240 it goes in its 49th step.
    add<Particle>(100, 240, 0.0f, 0.0f, makecol(0, 50, 255));
    int steps = 0;
    while (!things.empty()) {
        update_things();
        remove_dead();
        ++steps;
    }
    // From rest, y after n moves is 240 + 0.1 n (n + 1): 475.2 after 48 and 485 after 49, the
    // first at or past 480.
    EXPECT_EQ(steps, 49);

    const struct {
        int y;
        float vy;
        bool survives;
    } cases[] = {{481, -1.5f, true}, {481, -1.0f, false}, {485, -5.5f, true}, {479, 0.8f, false}};
    for (const auto& c : cases) {
        things.clear();
        add<Particle>(100, c.y, 0.0f, c.vy, 0);
        update_things();
        remove_dead();
        EXPECT_EQ(things.size(), c.survives ? 1u : 0u) << c.y << " " << c.vy;
    }
    Particle at(100, 480, 0.0f, 0.0f, 0);
    // Exactly row 480 counts as gone.
    EXPECT_FALSE(at.alive());
    at.y = 479.99f;
    EXPECT_TRUE(at.alive());
}

TEST_F(Gallery, AParticleIsOnePixelAtItsTruncatedPosition) {
    clear_bitmap(buffer);
    // Fragment colour of a bonus hit.
    auto* p = add<Particle>(0, 100, -0.7f, -0.2f, makecol(255, 200, 0));
    p->draw();
    EXPECT_EQ(headless::rgb_at(buffer, 0, 100), bonus_bits) << "first drawn where it was made";
    clear_bitmap(buffer);
    p->update();  // x -0.7, y 100
    p->draw();
    // x -0.7 truncates to 0, so the pixel stays in column 0.
    EXPECT_EQ(headless::rgb_at(buffer, 0, 100), bonus_bits);
    EXPECT_EQ(headless::rgb_at(buffer, 0, 99), black);
    EXPECT_EQ(headless::rgb_at(buffer, 1, 100), black);
}

// --- crosshair, heads-up line, frames -----------------------------------------

TEST_F(Gallery, TheGunStartsAtThePointerAndFollowsItOncePerStep) {
    headless::set_mouse(123, 234);
    Gun gun;
    // A new gun takes the pointer's position at once.
    EXPECT_EQ(gun.x, 123);
    EXPECT_EQ(gun.y, 234);
    headless::set_mouse(10, 470);
    // Moving the pointer does nothing until the next update.
    EXPECT_EQ(gun.x, 123);
    gun.update();
    EXPECT_EQ(gun.x, 10);
    EXPECT_EQ(gun.y, 470);
    clear_bitmap(buffer);
    gun.draw();  // partly outside the field
    // The crosshair is drawn from (x - 20, y - 20): (10, 454) is the top tick, (0, 470) the left
    // bar and (10, 479) the lower tick, with the rest clipped away.
    EXPECT_EQ(headless::rgb_at(buffer, 10, 454), cross_red);
    EXPECT_EQ(headless::rgb_at(buffer, 0, 470), cross_red);
    EXPECT_EQ(headless::rgb_at(buffer, 10, 479), cross_red);
}

TEST_F(Gallery, ScoreboardShowsHealthAndAmmunitionBlocksAndTheSignedScore) {
    const struct {
        int health, ammo, score;
    } cases[] = {{4, 6, 0}, {2, 3, 1234}, {0, 0, -250}, {-1, 1, -50}, {1, 6, 100}};
    for (const auto& c : cases) {
        health = c.health;
        ammo = c.ammo;
        score = c.score;
        clear_bitmap(buffer);
        Scoreboard().draw();
        std::string why;
        EXPECT_TRUE(headless::shows_text(buffer, 4, 4, "HP:", makecol(255, 0, 0), &why)) << why;
        EXPECT_TRUE(headless::shows_text(buffer, 160, 4, "Ammo:", makecol(255, 255, 255), &why)) << why;
        const std::string text = "Score: " + std::to_string(c.score);
        // The score is right-aligned so that it ends at column 636, with its sign printed.
        EXPECT_TRUE(headless::shows_text(buffer, 636 - text_length(font, text.c_str()), 4, text,
                                         makecol(255, 255, 0), &why))
            << why;
        for (int i = 0; i < 4; ++i) {
            const Rgb want = i < c.health ? hud_red : black;
            // Health blocks start at column 30 every 10 pixels and run from rows 4 to 9; a block
            // is lit only for i below the health, so 0 or -1 lights none.
            EXPECT_EQ(headless::rgb_at(buffer, 30 + 10 * i, 4), want) << c.health << " " << i;
            EXPECT_EQ(headless::rgb_at(buffer, 38 + 10 * i, 9), want) << c.health << " " << i;
            // The gaps to the right of and below each block stay black.
            EXPECT_EQ(headless::rgb_at(buffer, 39 + 10 * i, 6), black);
            EXPECT_EQ(headless::rgb_at(buffer, 34 + 10 * i, 10), black);
        }
        for (int i = 0; i < 6; ++i) {
            const Rgb want = i < c.ammo ? white : black;
            // Ammunition blocks start at column 204 every 5 pixels.
            EXPECT_EQ(headless::rgb_at(buffer, 204 + 5 * i, 4), want) << c.ammo << " " << i;
            EXPECT_EQ(headless::rgb_at(buffer, 207 + 5 * i, 9), want) << c.ammo << " " << i;
            EXPECT_EQ(headless::rgb_at(buffer, 208 + 5 * i, 6), black);
        }
    }
}

TEST_F(Gallery, AFrameOfAnEmptyFieldShowsOnlyTheCrosshairAndTheHeadsUpLine) {
    Play play;  // the pointer is at (320, 300)
    clear_to_color(buffer, makecol(0, 90, 0));  // whatever the last frame left
    draw_frame(play);
    int lit = 0;
    // Below the heads-up line, rows 12 and down, only the crosshair may be lit.
    for (int y = 12; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (headless::rgb_at(screen, x, y) != black) {
                ++lit;
                ASSERT_EQ(headless::rgb_at(screen, x, y), cross_red) << x << "," << y;
                // Every lit pixel lies within 20 of the pointer, the crosshair's reach.
                ASSERT_LE(std::abs(x - 320), 20);
                ASSERT_LE(std::abs(y - 300), 20);
            }
    // The frame cleared the green left in the buffer, and the ring is drawn.
    EXPECT_GT(lit, 100);
    std::string why;
    EXPECT_TRUE(headless::shows_text(screen, 636 - text_length(font, "Score: 0"), 4, "Score: 0",
                                     makecol(255, 255, 0), &why))
        << why;
}

TEST_F(Gallery, TheHeadsUpTextsLetWhatIsUnderThemShowBetweenTheirGlyphs) {
    // Faces under the two labels and a bonus under the score, on a field
    // that is not black.
    clear_to_color(buffer, makecol(0, 90, 0));
    // Faces placed to lie under the labels and a bonus under the score.
    add<Baddie>(16, 1.0f)->y = 8.0f;
    add<Baddie>(176, 1.0f)->y = 10.0f;
    add<Baddie>(192, 1.0f)->y = 6.0f;
    add<Bonus>(600, 1.0f)->y = 6.0f;
    for (auto& t : things) t->draw();
    BITMAP* under = create_bitmap(640, 480);
    // A copy of the field before the texts, to check that only glyph pixels changed.
    blit(buffer, under, 0, 0, 0, 0, 640, 480);
    score = 1234;
    Scoreboard().draw();
    const struct {
        std::string text;
        int x, colour;
    } texts[] = {{"HP:", 4, makecol(255, 0, 0)},
                 {"Ammo:", 160, makecol(255, 255, 255)},
                 {"Score: 1234", 636 - text_length(font, "Score: 1234"), makecol(255, 255, 0)}};
    for (const auto& t : texts) {
        std::string why;
        EXPECT_TRUE(headless::shows_text_over(buffer, under, t.x, 4, t.text, t.colour, &why)) << why;
    }
    destroy_bitmap(under);
}

TEST_F(Gallery, NewerThingsCoverOlderTheCrosshairCoversThemAndTheHeadsUpLineCoversAll) {
    // The pointer sits so that the top tick reaches into the heads-up line.
    headless::set_mouse(34, 20);
    Play play;
    add<Baddie>(40, 1.0f)->y = 30.0f;
    add<Bonus>(50, 1.0f)->y = 30.0f;
    draw_frame(play);
    // Things are drawn in list order, then the crosshair, then the heads-up line.
    EXPECT_EQ(headless::rgb_at(screen, 34, 30), cross_red);  // ring over the face
    EXPECT_EQ(headless::rgb_at(screen, 45, 30), bonus_yellow);  // disc over the face
    EXPECT_EQ(headless::rgb_at(screen, 28, 30), face_blue);
    EXPECT_EQ(headless::rgb_at(screen, 34, 2), cross_red);  // the tick above the line
    EXPECT_EQ(headless::rgb_at(screen, 34, 6), hud_red);    // a health block over the tick
}

// --- game over --------------------------------------------------------------

TEST_F(Gallery, GameOverScreenShowsTheFinalScoreWithItsSign) {
    for (int final_score : {0, -250, 3150}) {
        score = final_score;
        // Blue on the screen would show through if the game-over screen did not clear it.
        clear_to_color(screen, makecol(0, 0, 255));
        clear_bitmap(buffer);
        draw_game_over();
        const struct {
            std::string text;
            int y;
            int colour;
        } lines[] = {{"G A M E    O V E R", 220, makecol(255, 0, 0)},
                     {"Final score: " + std::to_string(final_score), 240, makecol(255, 255, 255)},
                     {"Press both mouse buttons to exit", 260, makecol(255, 255, 0)}};
        for (const auto& l : lines) {
            std::string why;
            // Each line is centred on column 320.
            EXPECT_TRUE(headless::shows_text(screen, 320 - text_length(font, l.text.c_str()) / 2, l.y, l.text,
                                             l.colour, &why))
                << why;
        }
        EXPECT_EQ(headless::rgb_at(screen, 5, 5), black) << "drawn on a cleared screen";
    }
}

TEST_F(Gallery, GameOverWaitsForEveryButtonReleasedThenExactlyLeftAndRight) {
    // The wait ends only on exactly 3 after a read of 0; 7, 5 and reads of 1 or 2 alone do not end
    // it.
    const std::vector<std::vector<int>> sequences = {
        {0, 3},
        {3, 3, 3, 0, 3},           // both still held from play do not count
        {1, 2, 0, 1, 2, 7, 5, 3},  // with the middle one held it does not end
        {0, 1, 0, 2, 3},
        {2, 3, 1, 0, 0, 3},
    };
    for (const auto& seq : sequences) {
        size_t reads = 0, waits = 0;
        int extra = 0;
        // The first function reads the buttons and the third sleeps; the second always returns
        // false here.
        wait_for_both_buttons(
            [&] {
                ++reads;
                if (reads <= seq.size()) return seq[reads - 1];
                // Past the sequence it alternates 0 and 3, so a wait that reads too far still ends
                // and the count check fails instead of hanging.
                return extra++ % 2 == 0 ? 0 : 3;  // read too far: end the wait anyway
            },
            [] { return false; }, [&] { ++waits; });
        EXPECT_EQ(reads, seq.size()) << "the wait should end on the last 3 of the sequence";
        // Asleep after every read that does not end its part of the wait:
        // the first 0, and the last 3, end one each.
        EXPECT_EQ(waits, seq.size() - 2) << "a sleep for the player after each read that changes nothing";
    }
}


// --- sounds -------------------------------------------------------------

TEST_F(Gallery, EachEventMakesItsSoundInTheStepItHappens) {
    // The sounds heard in each step are compared in the order they were made.
    const struct {
        const char* what;
        std::function<void()> set_up;
        std::vector<int> buttons;              // in successive steps
        std::vector<std::vector<int>> heard;   // in each of them
    } cases[] = {
        {"a shot at nothing", [] {}, {1, 1, 0}, {{sfx::shot}, {}, {}}},
        {"a shot at a face", [] { add<Baddie>(320, 0.0f)->y = 300; }, {1}, {{sfx::shot, sfx::face_hit}}},
        {"a shot at a disc", [] { add<Bonus>(320, 0.0f)->y = 300; }, {1}, {{sfx::shot, sfx::disc_hit}}},
        {"a shot at both", [] {
             add<Bonus>(320, 0.0f)->y = 300;
             add<Baddie>(322, 0.0f)->y = 302;
         }, {1}, {{sfx::shot, sfx::disc_hit, sfx::face_hit}}},
        {"no shots left", [] { ammo = 0; }, {1, 0, 1}, {{sfx::click_empty}, {}, {sfx::click_empty}}},
        {"a reload", [] { ammo = 0; }, {2, 2, 0, 1}, {{sfx::reload}, {}, {}, {sfx::shot}}},
        {"a face through, a disc through", [] {
             add<Baddie>(100, 4.0f)->y = 486;
             add<Bonus>(200, 4.0f)->y = 486;
         }, {0}, {{sfx::face_through}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        things.clear();
        reset_state();
        c.set_up();
        // Records what `sounds` plays from here on; `take` hands back what was heard since the
        // last take.
        headless::Heard heard(sounds);
        Play play;
        for (std::size_t i = 0; i < c.buttons.size(); ++i) {
            headless::set_mouse(320, 300, c.buttons[i]);
            step(play);
            EXPECT_EQ(heard.take(), c.heard[i]) << "step " << i + 1;
        }
    }
}

// Each value is kept for one of the `sfx::count` sounds; `not_as_kept` returns an empty string
// when every sound still matches its value.
TEST_F(Gallery, SoundsAreMadeAsKept) {
    // Changed only where a sound is meant to change.
    const std::uint64_t kept[sfx::count] = {
        2369926901031415219ull,
        14100876437876057750ull,
        8280716361900026400ull,
        8451213270661371004ull,
        10709932782071196123ull,
        17479968644283894550ull,
        12013227095985222445ull,
    };
    EXPECT_EQ(headless::not_as_kept(sounds, kept), "");
}

}  // namespace
