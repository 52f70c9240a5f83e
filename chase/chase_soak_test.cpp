// Long seeded runs of chase with random pointer motion and buttons, and the
// pointer on every edge and corner with every button combination in every
// state of the game, with the game's rules checked after every step.
#include "chase.h"
#include "headless.h"
#include "rand15.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using chase::Ball;
using chase::Pellet;

struct Snapshot {
    Ball player, hunter;
    std::array<Pellet, chase::pellet_slots> pellets;
    int score, spawn_countdown, round_running, ticks;

    static Snapshot take() {
        Snapshot s{chase::player, chase::hunter, {}, chase::score, chase::spawn_countdown,
                   chase::round_running, chase::ticks};
        std::memcpy(s.pellets.data(), chase::pellets, sizeof chase::pellets);
        return s;
    }
    bool operator==(const Snapshot& o) const {
        return std::memcmp(&player, &o.player, sizeof player) == 0 &&
               std::memcmp(&hunter, &o.hunter, sizeof hunter) == 0 &&
               std::memcmp(pellets.data(), o.pellets.data(), sizeof chase::pellets) == 0 && score == o.score &&
               spawn_countdown == o.spawn_countdown && round_running == o.round_running && ticks == o.ticks;
    }
};

std::string describe(const char* who, const Ball& b) {
    return std::string(who) + " at (" + std::to_string(b.x) + ", " + std::to_string(b.y) + ") speed (" +
           std::to_string(b.vx) + ", " + std::to_string(b.vy) + ")";
}

// Finite, under 100 pixels a step, and never further outside the 640x480
// window than the ball's move of this step and a pixel: a wall turns a ball
// round in the step that takes it past, and a pull that holds it out there
// keeps it about the pointer, which is inside the window.
void check_ball(const char* who, const Ball& b) {
    const float mx = std::fabs(b.vx) / 100 + 1, my = std::fabs(b.vy) / 100 + 1;
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.vx) || !std::isfinite(b.vy) ||
        std::fabs(b.vx) >= 10000 || std::fabs(b.vy) >= 10000 || b.x < -mx || b.x > 640 + mx || b.y < -my ||
        b.y > 480 + my)
        FAIL() << describe(who, b);
}

// One update step, checked against every rule that holds whatever the
// pointer and the buttons do.
void checked_step() {
    const Snapshot was = Snapshot::take();
    chase::update_step();
    if (chase::ticks != was.ticks - 1) FAIL() << "ticks " << was.ticks << " -> " << chase::ticks;
    check_ball("player", chase::player);
    check_ball("hunter", chase::hunter);
    if (::testing::Test::HasFatalFailure()) return;

    // The catch ends the round when the balls touch, and nothing brings it
    // back within the round.
    const int touching = chase::circles_overlap(chase::player.x, chase::player.y, chase::player_radius,
                                                chase::hunter.x, chase::hunter.y, chase::hunter_radius);
    if (chase::round_running != (was.round_running && !touching ? 1 : 0))
        FAIL() << "round_running " << was.round_running << " -> " << chase::round_running << "; "
               << describe("player", chase::player) << ", " << describe("hunter", chase::hunter);

    // The countdown runs down by one; at 0 the spawn re-arms it to 25..74
    // and takes the lowest free slot, if there is one.
    const bool spawned = was.spawn_countdown - 1 <= 0;
    if (spawned ? chase::spawn_countdown < 25 || chase::spawn_countdown > 74
                : chase::spawn_countdown != was.spawn_countdown - 1)
        FAIL() << "spawn_countdown " << was.spawn_countdown << " -> " << chase::spawn_countdown;
    int placed = -1;
    for (int i = 0; spawned && i < chase::pellet_slots && placed < 0; ++i)
        if (was.pellets[i].active == 0) placed = i;

    // Pellets never move; the new one lies on whole pixels within its
    // area; every pellet in the player's reach is collected, no other, and
    // the score grows by exactly the pellets collected. (Plain tests first:
    // this runs a hundred slots a step, a million steps.)
    int collected = 0, on_field = 0;
    for (int i = 0; i < chase::pellet_slots; ++i) {
        const Pellet &before = was.pellets[i], &now = chase::pellets[i];
        if (now.active != 0 && now.active != 1) FAIL() << "slot " << i << " active " << now.active;
        if (i == placed) {
            if (now.x != std::trunc(now.x) || now.y != std::trunc(now.y) || now.x < 20 || now.x > 619 ||
                now.y < 20 || now.y > 459)
                FAIL() << "new pellet in slot " << i << " at " << now.x << "," << now.y;
        } else if (now.x != before.x || now.y != before.y) {
            FAIL() << "slot " << i << " moved from " << before.x << "," << before.y << " to " << now.x << ","
                   << now.y;
        }
        if (i != placed && before.active == 0) {
            if (now.active != 0) FAIL() << "slot " << i << " came to the field without a spawn";
            continue;
        }
        ++on_field;
        const int reach = chase::circles_overlap(chase::player.x, chase::player.y, chase::player_radius, now.x,
                                                 now.y, chase::pellet_radius);
        if (now.active != (reach ? 0 : 1))
            FAIL() << "slot " << i << " at " << now.x << "," << now.y << (reach ? " in reach, left" : " collected")
                   << "; " << describe("player", chase::player);
        if (now.active == 0) ++collected;
    }
    if (chase::score != was.score + collected || chase::count_active_pellets() != on_field - collected)
        FAIL() << "score " << was.score << " -> " << chase::score << " with " << collected << " of " << on_field
               << " pellets collected, " << chase::count_active_pellets() << " left";
}

void open_round() {
    chase::reset_round();
    chase::spawn_pellet();  // as run_round does
}

void check_opening() {
    ASSERT_EQ(chase::round_running, 1);
    ASSERT_EQ(chase::ticks, 0);
    ASSERT_EQ(chase::score, 0);
    ASSERT_EQ(chase::count_active_pellets(), 1);
    const Ball player_at_rest{50, 50, 0, 0}, hunter_at_rest{590, 440, 0, 0};
    ASSERT_EQ(std::memcmp(&chase::player, &player_at_rest, sizeof(Ball)), 0) << describe("player", chase::player);
    ASSERT_EQ(std::memcmp(&chase::hunter, &hunter_at_rest, sizeof(Ball)), 0) << describe("hunter", chase::hunter);
}

// The prompt's text on the screen, with the final score.
void check_prompt_shown() {
    const std::string text =
        "Game over. Score: " + std::to_string(chase::score) + ". Press Right LB to try again, RB to quit";
    std::string why;
    ASSERT_TRUE(headless::shows_text(screen, 1, 1, text, makecol(255, 255, 255), &why)) << why;
}

// The frame that show_frame() showed last; none at the start of a test.
BITMAP* last_frame = nullptr;

// A pass that shows a frame of whatever the state is: the steps were run
// here, one by one, so the pass finds none due, and a pass with no step and
// the pointer where it was shows none. The rows that the frame told the
// window it changed (those of the boxes drawn by the frame before and by
// this one) hold every row that differs from the frame before.
void show_frame() {
    chase::shown_mouse_x = -1;
    stops::Resume resume(chase::ticks, chase::timer_period);
    const std::vector<unsigned char> said = chase::drawn.rows_changed(chase::buffer);
    chase::run_pass(resume);
    const std::vector<unsigned char> now = chase::drawn.rows_changed(chase::buffer);
    if (last_frame && !said.empty() && !now.empty()) {
        for (int y = 0; y < 480; ++y) {
            ASSERT_TRUE(said[y] || now[y] || std::memcmp(screen->line[y], last_frame->line[y], 640 * 2) == 0)
                << "row " << y << " changed unsaid";
        }
    }
    if (!last_frame) last_frame = create_bitmap(640, 480);
    blit(screen, last_frame, 0, 0, 0, 0, 640, 480);
}

// What a pass must have shown of the state it drew, and left behind: the
// score text; the cross on the pointer, and each ball's colour at its
// centre (where the sprite's corner, truncated toward zero, puts it), each
// out to the end of its arms or its radius along both axes but not a pixel
// further, and each unless something drawn later covers it there; and a
// black buffer for the next pass.
void check_frame() {
    const int red = makecol(255, 0, 0), white = makecol(255, 255, 255), player = makecol(200, 200, 0),
              hunter = makecol(180, 180, 180), hunter_light = makecol(220, 220, 220),
              pellet = makecol(0, 210, 0), pellet_light = makecol(0, 255, 0);
    std::string why;
    ASSERT_TRUE(headless::shows_text(screen, 1, 1, "Score: " + std::to_string(chase::score), white, &why)) << why;

    auto centre = [](float v, float r) { return static_cast<int>(static_cast<double>(v) - r) + static_cast<int>(r); };
    const struct {
        const char* what;
        int x, y;
        int before, after;  // its reach left and up, right and down
        std::vector<int> may_show;  // its own colour first, then what may cover it
    } marks[] = {
        {"the cross", mouse_x, mouse_y, 10, 9, {red, pellet, pellet_light, white}},
        {"the hunter", centre(chase::hunter.x, chase::hunter_radius), centre(chase::hunter.y, chase::hunter_radius),
         20, 20, {hunter, red, pellet, pellet_light, white}},
        {"the player", centre(chase::player.x, chase::player_radius), centre(chase::player.y, chase::player_radius),
         10, 10, {player, hunter, hunter_light, red, pellet, pellet_light, white}},
    };
    auto inside = [](int x, int y) { return x >= 0 && y >= 0 && x < 640 && y < 480; };
    for (const auto& m : marks) {
        const int b = m.before, a = m.after;
        for (auto [x, y] : {std::pair{m.x, m.y}, {m.x - b, m.y}, {m.x + a, m.y}, {m.x, m.y - b}, {m.x, m.y + a}}) {
            if (!inside(x, y)) continue;
            const int p = getpixel(screen, x, y);
            if (std::find(m.may_show.begin(), m.may_show.end(), p) == m.may_show.end())
                FAIL() << m.what << " not shown at " << x << "," << y << ": colour " << p;
        }
        for (auto [x, y] : {std::pair{m.x - b - 1, m.y}, {m.x + a + 1, m.y}, {m.x, m.y - b - 1}, {m.x, m.y + a + 1}})
            if (inside(x, y) && getpixel(screen, x, y) == m.may_show.front())
                FAIL() << m.what << " reaches past its end to " << x << "," << y;
    }

    static const std::array<uint16_t, 640> black_line{};
    for (int y = 0; y < chase::buffer->h; ++y)
        if (std::memcmp(chase::buffer->line[y], black_line.data(), sizeof black_line) != 0)
            FAIL() << "the buffer is not cleared on row " << y;
}

class ChaseSoak : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(chase::colour_depth);
        ASSERT_TRUE(chase::create_sprites());
    }
    void TearDown() override {
        chase::destroy_sprites();
        if (last_frame) destroy_bitmap(last_frame);
        last_frame = nullptr;
    }
};

TEST_F(ChaseSoak, AMillionStepsOfRandomPlayOverThousandsOfRounds) {
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> x(0, 639), y(0, 479), buttons(0, 7), hold(1, 30), due(0, 3), way(0, 7);
    rand15::srand(20261212);
    open_round();
    int px = 320, py = 240, steps_to_hold = 0;
    long steps = 0, passes = 0, rounds = 0, frames = 0;
    while (steps < 1'000'000) {
        // The timer makes 0 to 3 steps due between two passes.
        for (int k = due(random); k > 0; --k) chase::timer_tick();
        while (chase::ticks > 0) {
            if (--steps_to_hold <= 0) {
                // A new spot for the pointer, one time in four pushed
                // against an edge, where a player's hand often leaves it.
                px = x(random);
                py = y(random);
                switch (way(random)) {
                case 0: px = 0; break;
                case 1: px = 639; break;
                case 2: py = 0; break;
                case 3: py = 479; break;
                }
                steps_to_hold = hold(random);
            }
            headless::set_mouse(px, py, buttons(random));  // the buttons play no part in a round
            checked_step();
            if (HasFatalFailure()) return;
            ++steps;
        }
        if (++passes % 64 == 0) {  // a frame of whatever the state is
            show_frame();
            check_frame();
            if (HasFatalFailure()) return;
            ++frames;
        }
        if (chase::round_running == 0) {
            // At the prompt the left button, with any other, plays again.
            mouse_b = buttons(random) | 1;
            ASSERT_EQ(chase::game_over_prompt(), 0);
            check_prompt_shown();
            if (HasFatalFailure()) return;
            open_round();
            check_opening();
            if (HasFatalFailure()) return;
            ++rounds;
        }
    }
    EXPECT_GT(rounds, 1000);
    EXPECT_GT(frames, 5000);
}

// Buttons, as the prompt reads them: the left one plays again, even with
// the right one; the right one alone quits; none, or the middle one alone,
// leaves the prompt waiting.
constexpr int answer_for[8] = {-1, 0, 1, 0, -1, 0, 1, 0};

struct Spot {
    int x, y;
    bool on_edge;
};
constexpr Spot spots[] = {{0, 0, true},     {639, 0, true},   {0, 479, true},   {639, 479, true}, {320, 0, true},
                          {0, 240, true},   {639, 240, true}, {320, 479, true}, {320, 240, false}};

struct State {
    const char* name;
    void (*set_up)();
    int first_due;  // steps due at the first pass
};

const State states[] = {
    {"the opening of a round", [] { open_round(); }, 1},
    {"a round in full swing",
     [] {
         open_round();
         chase::player = {200, 300, -900, 650};
         chase::hunter = {450, 120, 700, -300};
         for (int i = 1; i < 12; ++i)
             chase::pellets[i] = {static_cast<float>(30 + 53 * i), static_cast<float>(40 + 37 * i), 1};
         chase::score = 12;
         chase::spawn_countdown = 30;
     },
     2},
    {"every slot on the field, a spawn due",
     [] {
         open_round();
         // A grid over the field, its last slot nearest the player's start.
         for (int i = 0, g = chase::pellet_slots - 1; i < chase::pellet_slots; ++i, --g)
             chase::pellets[i] = {static_cast<float>(40 + 60 * (g % 10)), static_cast<float>(30 + 45 * (g / 10)), 1};
         chase::spawn_countdown = 1;
     },
     1},
    {"the player past a corner, flying out",
     [] {
         open_round();
         chase::player = {636, 476, 700, 700};
         chase::hunter = {60, 60, 0, 0};
     },
     1},
    {"the hunter on the player, steps piled up",
     [] {
         open_round();
         chase::player = {320, 240, 0, 0};
         chase::hunter = {322, 241, 0, 0};
     },
     4},
};

TEST_F(ChaseSoak, EveryButtonCombinationWithThePointerOnEveryEdgeAndCornerInEveryState) {
    const int red = makecol(255, 0, 0);
    for (const State& state : states) {
        for (const Spot& spot : spots) {
            Snapshot first_round_end{};
            for (int b = 0; b <= 7; ++b) {
                SCOPED_TRACE(std::string(state.name) + ", pointer at " + std::to_string(spot.x) + "," +
                             std::to_string(spot.y) + ", buttons " + std::to_string(b));
                rand15::srand(5);
                for (Pellet& p : chase::pellets) p = {};  // freed slots keep their places: start as a new program
                state.set_up();
                headless::set_mouse(spot.x, spot.y, b);
                bool ended_once = false;
                Snapshot end_of_first{};
                for (int pass = 0, steps = 0; steps < 400; ++pass) {
                    const int due = pass == 0 ? state.first_due : 1 + pass % 3;
                    for (int k = 0; k < due; ++k) chase::timer_tick();
                    while (chase::ticks > 0) {
                        checked_step();
                        if (HasFatalFailure()) return;
                        ++steps;
                    }
                    if (pass % 8 == 0 || chase::round_running == 0) {
                        show_frame();
                        // The cross marks the pointer: nothing drawn after it
                        // reaches the window's edges.
                        if (spot.on_edge) {
                            ASSERT_EQ(getpixel(screen, spot.x, spot.y), red) << "pass " << pass;
                        }
                        check_frame();
                        if (HasFatalFailure()) return;
                    }
                    if (chase::round_running != 0 && steps < 400) continue;
                    if (!ended_once) {
                        end_of_first = Snapshot::take();
                        ended_once = true;
                    }
                    if (chase::round_running != 0) break;
                    const int answer = chase::prompt_answer(mouse_b);
                    ASSERT_EQ(answer, answer_for[b]);
                    if (answer < 0) break;  // the prompt would go on polling
                    ASSERT_EQ(chase::game_over_prompt(), answer);
                    check_prompt_shown();
                    if (HasFatalFailure()) return;
                    if (answer == 1) break;  // the program ends
                    open_round();
                    check_opening();
                    if (HasFatalFailure()) return;
                }
                // In a round the buttons play no part: every combination
                // plays the first round just as no button does.
                if (b == 0)
                    first_round_end = end_of_first;
                else
                    ASSERT_TRUE(end_of_first == first_round_end);
            }
        }
    }
}

}  // namespace
