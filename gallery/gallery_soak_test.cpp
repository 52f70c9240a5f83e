// Long seeded runs of gallery with random pointer motion, buttons and Escape,
// and every button combination with the pointer on every edge and corner in
// every state of a game. Every step is checked against the game's rules,
// worked out from the state before it: what the update pass moves and the
// removal pass takes, what a shot hits and scores, what a reload costs, and
// what ends a game.
#include "gallery.h"

#include "headless.h"
#include "rand15.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using namespace gallery;

enum class Kind { baddie, bonus, particle };

// One element of the list as it stood: its position and speed.
struct Seen {
    Thing* thing;
    Kind kind;
    float x, y;
    float vx, vy;  // a target's speed is its vy
    bool dead;
    int colour;
};

Kind kind_of(Thing* t) {
    const std::type_info& type = typeid(*t);
    if (type == typeid(Particle)) return Kind::particle;
    if (type == typeid(Baddie)) return Kind::baddie;
    EXPECT_TRUE(type == typeid(Bonus)) << "the list holds targets and particles only, not " << type.name();
    return Kind::bonus;
}

Seen seen(Thing* t, Kind kind) {
    switch (kind) {
    case Kind::particle: {
        auto* p = static_cast<Particle*>(t);
        return {t, kind, p->x, p->y, p->vx, p->vy, false, p->colour};
    }
    case Kind::baddie: {
        auto* b = static_cast<Baddie*>(t);
        return {t, kind, b->x, b->y, 0, b->speed, b->dead, 0};
    }
    default: {
        auto* b = static_cast<Bonus*>(t);
        return {t, kind, b->x, b->y, 0, b->speed, b->dead, 0};
    }
    }
}

Seen seen(Thing* t) { return seen(t, kind_of(t)); }

// Whether a shot at (mx, my) hits a target standing at s.
bool under(const Seen& s, int mx, int my) {
    if (s.kind == Kind::baddie)
        return std::fabs(static_cast<float>(mx - static_cast<double>(s.x))) < 15 &&
               std::fabs(static_cast<float>(my - static_cast<double>(s.y))) < 15;
    const double dx = mx - static_cast<double>(s.x), dy = my - static_cast<double>(s.y);
    return dx * dx + dy * dy < 100;
}

// What the checks saw over a run.
struct Tally {
    long steps = 0;
    long shots = 0;
    long hits = 0;
    long reloads = 0;
    long through = 0;  // baddies that got through
    size_t longest_list = 0;
};

// Runs one step and checks everything it did against the rules.
void checked_step(Play& play, Tally& tally) {
    static std::vector<Seen> before, kept, targets, hit;  // kept from step to step, for speed
    before.clear();
    kept.clear();
    targets.clear();
    hit.clear();
    for (auto& t : things) before.push_back(seen(t.get()));
    const int score0 = score, health0 = health, ammo0 = ammo, last0 = play.last_buttons;
    const float difficulty0 = difficulty;
    const bool quit0 = play.quit, escape = key[KEY_ESC];
    const int buttons = mouse_b, mx = mouse_x, my = mouse_y;

    step(play);
    ++tally.steps;

    // The difficulty rises by 0.0016 a step, summed in single precision.
    const float difficulty1 = static_cast<float>(difficulty0 + difficulty_step);
    ASSERT_EQ(difficulty, difficulty1);

    // The update pass moves every old thing once; the removal pass takes
    // the targets hit in the last step, the targets that reached row 490
    // and the particles that reached row 480, and keeps the rest in order.
    int through = 0;
    for (Seen s : before) {
        if (s.kind == Kind::particle) {
            s.vy = static_cast<float>(s.vy + gravity);
            s.x = static_cast<float>(static_cast<double>(s.x) + s.vx);
            s.y = static_cast<float>(static_cast<double>(s.y) + s.vy);
            if (s.y >= particle_end_y) continue;
        } else {
            s.y = static_cast<float>(static_cast<double>(s.y) + s.vy);
            const bool out = s.y >= target_end_y;
            if (out && s.kind == Kind::baddie) ++through;
            if (out || s.dead) continue;
        }
        kept.push_back(s);
    }
    tally.through += through;
    ASSERT_EQ(health, health0 - through) << "each baddie through costs one health, nothing else does";
    ASSERT_LE(health, start_health);

    // The list starts with the survivors, where the model put them; their
    // targets, and the new one below, are what the shot could reach.
    auto it = things.begin();
    for (const Seen& s : kept) {  // plain tests: this runs for every thing of every step
        if (it == things.end() || it->get() != s.thing)
            FAIL() << "the removal pass took a living thing, or the survivors lost their order";
        const Seen now = seen(it->get(), s.kind);
        if (now.x != s.x || now.y != s.y || now.vy != s.vy)
            FAIL() << "moved to " << now.x << "," << now.y << " at " << now.vy << ", not to " << s.x << "," << s.y
                   << " at " << s.vy;
        if (s.kind != Kind::particle) targets.push_back(now);
        ++it;
    }

    // The spawn: at most one new target, moved once already; past 22.5
    // every step spawns.
    const bool must_spawn = static_cast<float>(46 - 2 * static_cast<double>(difficulty0)) < 1.0f;
    const bool spawned = it != things.end() && typeid(**it) != typeid(Particle);
    if (spawned) {
        const Seen s = seen(it->get());
        ASSERT_GE(s.x, 20);
        ASSERT_LE(s.x, 620);
        ASSERT_EQ(s.x, std::trunc(s.x));
        ASSERT_GE(s.vy, 0.99f * difficulty0 * 0.9999f);
        ASSERT_LE(s.vy, 1.05f * difficulty0 * 1.0001f);
        ASSERT_EQ(s.y, static_cast<float>(target_start_y + static_cast<double>(s.vy)));
        targets.push_back(s);
        ++it;
    } else {
        ASSERT_FALSE(must_spawn) << "difficulty " << difficulty0;
    }

    // The shot: the left button alone, newly, with ammunition left. It hits
    // every target under the pointer and nothing else.
    const bool fired = buttons == 1 && buttons != last0 && ammo0 > 0;
    const bool reloaded = buttons == 2 && buttons != last0;
    tally.shots += fired;
    tally.reloads += reloaded;
    ASSERT_EQ(ammo, fired ? ammo0 - 1 : reloaded ? full_ammo : ammo0);
    ASSERT_GE(ammo, 0);
    ASSERT_LE(ammo, full_ammo);
    int points = 0;
    for (const Seen& s : targets) {
        const bool want = fired && under(s, mx, my);
        ASSERT_EQ(s.dead, want) << "target at " << s.x << "," << s.y << ", shot at " << mx << "," << my
                                << (fired ? "" : " (no shot)") << ": only this step's shot leaves a dead thing";
        if (!want) continue;
        hit.push_back(s);
        points += static_cast<int>(static_cast<double>(difficulty1) * (s.kind == Kind::baddie ? 25 : 100));
    }
    tally.hits += static_cast<long>(hit.size());
    ASSERT_EQ(score, score0 + points - (reloaded ? reload_cost : 0));

    // Twenty particles per hit, in the order of the hits, around each
    // target's truncated centre.
    for (const Seen& h : hit) {
        const int colour = h.kind == Kind::baddie ? makecol(0, 50, 255) : makecol(255, 200, 0);
        const int cx = static_cast<int>(h.x), cy = static_cast<int>(h.y);
        for (int i = 0; i < particles_per_hit; ++i, ++it) {
            ASSERT_NE(it, things.end()) << "twenty particles per hit";
            ASSERT_EQ(typeid(**it), typeid(Particle));
            const Seen p = seen(it->get());
            ASSERT_EQ(p.colour, colour);
            ASSERT_EQ(p.x, std::trunc(p.x));
            ASSERT_GE(p.x, cx - 5);
            ASSERT_LE(p.x, cx + 5);
            ASSERT_GE(p.y, cy - 5);
            ASSERT_LE(p.y, cy + 5);
            ASSERT_GE(p.vx, -2.0f);
            ASSERT_LE(p.vx, 2.0f);
            ASSERT_GE(p.vy, -2.0f);
            ASSERT_LE(p.vy, 2.0f);
        }
    }
    ASSERT_EQ(it, things.end()) << "nothing else enters the list";
    ASSERT_EQ(things.size(), kept.size() + spawned + particles_per_hit * hit.size());
    tally.longest_list = std::max(tally.longest_list, things.size());

    ASSERT_EQ(play.quit, quit0 || escape || health <= 0);
    ASSERT_EQ(play.last_buttons, buttons);
    ASSERT_EQ(play.gun.x, mx);
    ASSERT_EQ(play.gun.y, my);
}

// What a frame on the screen must show of the state it was drawn from: the
// heads-up line (a red block for each health point, a white block for each
// shot left, the score's glyphs in yellow over whatever lies under them),
// the crosshair's ring around the position the gun took, and the newest
// thing where it stands unless the crosshair covers it there.
void check_frame(const Play& play) {
    const int hud_red = makecol(255, 0, 0), white = makecol(255, 255, 255), cross_red = makecol(200, 0, 0);
    // Nothing else in a frame has the health blocks' red, and no other white
    // fills four columns by six rows.
    for (int i = 0; i < start_health; ++i)
        ASSERT_EQ(getpixel(screen, 34 + 10 * i, 6) == hud_red, i < health) << "health block " << i << " of " << health;
    for (int i = 0; i < full_ammo; ++i) {
        bool block = true;
        for (int y = 4; y <= 9; ++y)
            for (int x = 204 + 5 * i; x <= 207 + 5 * i; ++x) block = block && getpixel(screen, x, y) == white;
        ASSERT_EQ(block, i < ammo) << "ammunition block " << i << " of " << ammo;
    }
    const std::string text = "Score: " + std::to_string(score);
    std::string why;
    ASSERT_TRUE(headless::shows_text_over(screen, nullptr, 636 - text_length(font, text.c_str()), 4, text,
                                          makecol(255, 255, 0), &why))
        << why;

    // Below the heads-up line's rows nothing covers the crosshair.
    auto in_field = [](int x, int y) { return x >= 0 && x < 640 && y >= 12 && y < 480; };
    const int gx = play.gun.x, gy = play.gun.y;
    for (auto [x, y] : {std::pair{gx, gy + 16}, {gx, gy - 16}, {gx + 16, gy}, {gx - 16, gy}})
        if (in_field(x, y)) {
            ASSERT_EQ(getpixel(screen, x, y), cross_red) << "crosshair ring at " << x << "," << y;
        }

    if (things.empty()) return;
    Thing* newest = things.back().get();
    int x, y, colour;
    if (auto* p = dynamic_cast<Particle*>(newest)) {
        x = static_cast<int>(p->x);
        y = static_cast<int>(p->y);
        colour = p->colour;
    } else if (auto* b = dynamic_cast<Baddie*>(newest)) {
        x = static_cast<int>(b->x);
        y = static_cast<int>(b->y);
        colour = makecol(50, 80, 255);  // the middle of the face
    } else {
        auto* bonus = static_cast<Bonus*>(newest);
        x = static_cast<int>(bonus->x);
        y = static_cast<int>(bonus->y);
        colour = makecol(255, 255, 0);
    }
    if (in_field(x, y) && getpixel(screen, x, y) != cross_red) {
        ASSERT_EQ(getpixel(screen, x, y), colour) << "the newest thing at " << x << "," << y;
    }
}

// The buffer of the frame just drawn is the one that a buffer cleared
// whole would give: a frame fills only where the one before it drew, and
// whatever has moved, gone or been shot since leaves nothing behind. The
// rows that the frame tells the window it changed hold every row that
// differs from `before`, the frame before.
void check_buffer_as_cleared_whole(Play& play, BITMAP* before) {
    if (const std::vector<unsigned char> changed = drawn.rows_changed(buffer); !changed.empty()) {
        for (int row = 0; row < 480; ++row) {
            ASSERT_TRUE(changed[row] || std::memcmp(buffer->line[row], before->line[row], 640 * 4) == 0)
                << "row " << row << " changed unsaid";
        }
    }
    BITMAP* const drawn_on = buffer;
    BITMAP* whole = create_bitmap(640, 480);
    ASSERT_NE(whole, nullptr);
    buffer = whole;
    clear_bitmap(whole);
    for (auto& thing : things) thing->draw();
    play.gun.draw();
    play.scoreboard.draw();
    buffer = drawn_on;
    int row = 0;
    while (row < 480 && std::memcmp(drawn_on->line[row], whole->line[row], 640 * 4) == 0) ++row;
    destroy_bitmap(whole);
    ASSERT_EQ(row, 480) << "the first row that differs from a buffer cleared whole";
}

class GallerySoak : public ::testing::Test {
protected:
    void SetUp() override {
        headless::start(32);
        ASSERT_TRUE(create_bitmaps());
        headless::reset_input(320, 240);
        reset_state();
    }
    void TearDown() override {
        things.clear();
        headless::reset_input();
        destroy_bitmaps();
    }
};

// The lowest baddie that the next step will leave in reach of the pointer.
const Baddie* lowest_baddie() {
    const Baddie* lowest = nullptr;
    for (auto& t : things)
        if (typeid(*t) == typeid(Baddie)) {
            auto* b = static_cast<const Baddie*>(t.get());
            if (!b->dead && b->y + b->speed < 490 && (!lowest || b->y > lowest->y)) lowest = b;
        }
    return lowest;
}

// A pass of the main loop runs the steps that are due, then draws. The
// player's input changes between passes only: the steps of one catch-up run
// within microseconds. Most games are played at random, pointer and buttons
// alike, with an occasional Escape; every sixteenth is a long one, in which the
// player aims at the lowest face and fires and reloads as fast as the
// buttons allow, until the display is held up for a few minutes past
// difficulty 20: the catch-up that follows runs thousands of steps with the
// input as it stood, the faces get through, the health falls below 0 and
// the difficulty passes 30 before the game ends with that catch-up.
TEST_F(GallerySoak, AMillionStepsOfRandomPlayKeepScoreHealthAmmunitionAndTheListConsistent) {
    std::mt19937 random(20260613);
    rand15::srand(4242);
    std::uniform_int_distribution<int> x(0, 639), y(0, 479), buttons(0, 7), hold(1, 20), percent(0, 99),
        jitter(-10, 10), stall(6500, 12000), lag(2, 5);
    Tally tally;
    long games = 0, long_games = 0, past_30 = 0, by_escape = 0, by_health = 0, below_zero = 0, passes = 0,
         frames = 0;
    float highest = 0;
    const std::unique_ptr<BITMAP, void (*)(BITMAP*)> kept_before(create_bitmap(640, 480), destroy_bitmap);
    BITMAP* const before = kept_before.get();
    ASSERT_NE(before, nullptr);
    while (tally.steps < 1'000'000) {
        reset_state();
        headless::reset_input(x(random), y(random));
        Play play;
        const bool long_game = games % 16 == 5;
        bool stalled = false;
        int px = mouse_x, py = mouse_y, b = 0, hold_pointer = 0, hold_buttons = 0, hold_escape = 0;
        while (!play.quit) {
            // The input for this pass.
            if (long_game) {
                if (const Baddie* target = lowest_baddie()) {
                    px = std::clamp(static_cast<int>(target->x) + jitter(random), 0, 639);
                    py = std::clamp(static_cast<int>(target->y + target->speed) + jitter(random), 0, 479);
                }
                b = play.last_buttons == 1 ? (ammo < 3 ? 2 : 0) : 1;
                if (percent(random) < 3) b = buttons(random);
            } else {
                if (--hold_pointer <= 0) {
                    const int how = percent(random);
                    px = x(random);
                    py = y(random);
                    if (how < 4) {  // a corner
                        px = how % 2 ? 639 : 0;
                        py = how / 2 ? 479 : 0;
                    } else if (how < 12) {  // an edge
                        if (how % 4 == 0) px = 0;
                        if (how % 4 == 1) px = 639;
                        if (how % 4 == 2) py = 0;
                        if (how % 4 == 3) py = 479;
                    }
                    hold_pointer = hold(random);
                } else {  // drifting
                    px = std::clamp(px + jitter(random), 0, 639);
                    py = std::clamp(py + jitter(random), 0, 479);
                }
                if (--hold_buttons <= 0) {
                    b = buttons(random);
                    hold_buttons = hold(random);
                }
                if (hold_escape > 0) {
                    --hold_escape;
                } else if (random() % 4000 == 0) {
                    hold_escape = 1 + static_cast<int>(random() % 3);
                }
            }
            headless::set_mouse(px, py, b);
            key[KEY_ESC] = hold_escape > 0;

            // The steps due: mostly none or one, as with a fast display.
            int due;
            const int r = percent(random);
            if (long_game && !stalled && difficulty > 20) {
                due = stall(random);
                stalled = true;
            } else {
                due = r < 40 ? 0 : r < 95 ? 1 : lag(random);
            }
            for (int i = 0; i < due; ++i) {
                checked_step(play, tally);
                if (HasFatalFailure()) {
                    ADD_FAILURE() << "game " << games << ", step " << tally.steps;
                    return;
                }
                below_zero += health < 0;
            }
            if (++passes % 250 == 0) {  // now and then a frame
                blit(buffer, before, 0, 0, 0, 0, 640, 480);
                draw_frame(play);
                check_frame(play);
                check_buffer_as_cleared_whole(play, before);
                ++frames;
                if (HasFatalFailure()) {
                    ADD_FAILURE() << "game " << games << ", step " << tally.steps;
                    return;
                }
            }
        }
        key[KEY_ESC] = 0;
        ++games;
        long_games += long_game;
        past_30 += difficulty > 30;
        highest = std::max(highest, difficulty);
        by_health += health <= 0;
        by_escape += health > 0;  // quit with health left: Escape
    }
    RecordProperty("games", static_cast<int>(games));
    EXPECT_GE(games, 100);
    EXPECT_GE(long_games, 10);
    EXPECT_GE(past_30, 10) << "the highest difficulty was " << highest;
    EXPECT_GE(by_escape, 5);
    EXPECT_GE(by_health, 50);
    EXPECT_GT(below_zero, 0);
    EXPECT_GT(tally.shots, 1000);
    EXPECT_GT(tally.hits, 1000);
    EXPECT_GT(tally.reloads, 1000);
    EXPECT_GT(tally.through, 1000);
    EXPECT_GT(frames, 2000);
    std::printf("%ld games (%ld long, %ld past difficulty 30, highest %.1f), %ld ended by Escape, %ld by health; "
                "%ld shots, %ld hits, %ld reloads, %ld baddies through; at most %zu things; %ld frames checked\n",
                games, long_games, past_30, highest, by_escape, by_health, tally.shots, tally.hits, tally.reloads,
                tally.through, tally.longest_list, frames);
}

// The states a game can be in, each laid out afresh: targets in reach of
// the edges where the rules allow it (no target's centre is ever within 15
// columns of the left or right edge), particles about to leave the window.
struct State {
    const char* name;
    float difficulty;
    int health, ammo;
    bool quit;
    int fill;  // 0: empty field; 1: targets near the edges; 2: 400 things
};

const State states[] = {
    {"a new game", start_difficulty, start_health, full_ammo, false, 0},
    {"in play, targets near the edges", 12.0f, 3, 4, false, 1},
    {"no ammunition", 12.0f, 3, 0, false, 1},
    {"the last health point, a face about to get through", 8.0f, 1, 2, false, 1},
    {"health gone, the catch-up still running", 8.0f, -2, 5, true, 1},
    {"difficulty 30 and 400 things", 30.0f, 2, 6, false, 2},
};

void lay_out(const State& s) {
    reset_state();
    difficulty = s.difficulty;
    health = s.health;
    ammo = s.ammo;
    if (s.fill == 0) return;
    auto baddie = [](int x, float y, float speed) {
        auto b = std::make_unique<Baddie>(x, speed);
        b->y = y;
        things.push_back(std::move(b));
    };
    auto bonus = [](int x, float y, float speed) {
        auto b = std::make_unique<Bonus>(x, speed);
        b->y = y;
        things.push_back(std::move(b));
    };
    const int blue = makecol(0, 50, 255);
    // Just spawned at the top, one below the middle of the top edge.
    baddie(320, target_start_y + s.difficulty, s.difficulty);
    bonus(325, -12.0f, 4.0f);
    baddie(20, -10.0f, 4.0f);    // the leftmost column
    baddie(620, 470.0f, 4.0f);   // the rightmost, at the bottom
    baddie(318, 476.0f, 12.0f);  // in reach of the bottom edge, and through in the step after
    bonus(630 - 10, 200.0f, 4.0f);
    baddie(12 + 8, 240.0f, 3.0f);
    auto shot = std::make_unique<Baddie>(600, 4.0f);  // hit in the last step
    shot->y = 300.0f;
    shot->dead = true;
    things.push_back(std::move(shot));
    things.push_back(std::make_unique<Particle>(-3, 479, -1.0f, -0.5f, blue));  // left of the window
    things.push_back(std::make_unique<Particle>(642, 300, 2.0f, 2.0f, blue));   // right of it
    things.push_back(std::make_unique<Particle>(0, 479, 0.0f, 0.0f, blue));    // falls out
    things.push_back(std::make_unique<Particle>(639, 0, 0.0f, -2.0f, blue));    // flies up past the top
    if (s.fill == 2) {
        std::mt19937 random(11);
        std::uniform_int_distribution<int> px(0, 639), py(0, 479);
        std::uniform_real_distribution<float> v(-2.0f, 2.0f);
        for (int i = 0; i < 10; ++i) baddie(40 + 60 * i, 10.0f + 47.0f * i, s.difficulty);
        while (things.size() < 400) things.push_back(std::make_unique<Particle>(px(random), py(random), v(random),
                                                                               v(random), blue));
    }
}

TEST_F(GallerySoak, EveryButtonCombinationWithThePointerOnEveryEdgeAndCornerInEveryState) {
    const int spots[][2] = {{0, 0},   {639, 0},   {0, 479},   {639, 479}, {320, 0},
                            {0, 240}, {639, 240}, {320, 479}, {318, 479}, {325, 0}};
    const headless::Rgb cross_red{200, 0, 0};
    Tally tally;
    for (const State& state : states) {
        for (auto [sx, sy] : spots) {
            for (int before = 0; before <= 7; ++before) {
                for (int now = 0; now <= 7; ++now) {
                    SCOPED_TRACE(testing::Message() << state.name << ", pointer at " << sx << "," << sy
                                                    << ", buttons " << before << " then " << now);
                    lay_out(state);
                    headless::set_mouse(sx, sy, now);
                    Play play;
                    play.quit = state.quit;
                    play.last_buttons = before;
                    key[KEY_ESC] = now == 7;  // and Escape with all three buttons
                    checked_step(play, tally);
                    key[KEY_ESC] = 0;
                    if (HasFatalFailure()) return;
                    // A second step with the buttons held: nothing more fires.
                    const int ammo_held = ammo;
                    checked_step(play, tally);
                    if (HasFatalFailure()) return;
                    ASSERT_EQ(ammo, ammo_held);
                    draw_frame(play);
                    ASSERT_EQ(headless::rgb_at(screen, sx, sy < 240 ? sy + 16 : sy - 16), cross_red);
                    check_frame(play);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
    EXPECT_GT(tally.hits, 100) << "the targets near the edges are in reach";
    EXPECT_GT(tally.reloads, 100);

    // The game-over screen, with any combination held from play and any
    // pressed next: it ends on the first 3 after every button was released.
    for (int held = 0; held <= 7; ++held)
        for (int next = 0; next <= 7; ++next) {
            score = -250 * held + 100 * next;
            clear_to_color(screen, makecol(0, 90, 0));  // the last frame of play
            draw_game_over();
            const std::string final_score = "Final score: " + std::to_string(score);
            std::string why;
            ASSERT_TRUE(headless::shows_text(screen, 320 - text_length(font, final_score.c_str()) / 2, 240,
                                             final_score, makecol(255, 255, 255), &why))
                << why;
            const std::vector<int> seq = {held, next, 0, next, 3};
            size_t reads = 0;
            wait_for_both_buttons([&] { return reads < seq.size() ? seq[reads++] : (++reads, 3); });
            // A 3 counts only once a 0 has been read.
            const size_t want = next != 3 ? 5 : held == 0 ? 2 : 4;
            EXPECT_EQ(reads, want) << held << " then " << next;
        }
}

}  // namespace
