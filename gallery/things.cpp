// The play field's objects: targets, their particles, the crosshair and the
// heads-up line.
#include "gallery.h"

#include "recording.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace gallery {

bool Thing::alive() { return true; }
void Thing::update() {}
void Thing::draw() {}
void Thing::hit(int, int) {}

namespace {

// Twenty particles around a shot target's centre, appended to the field.
// Each takes four random numbers, in this order: x, y, vx, vy.
void burst(float x, float y, int colour) {
    for (int i = 0; i < particles_per_hit; ++i) {
        const int px = static_cast<int>(x) + random_int(-5, 5);
        const int py = static_cast<int>(y) + random_int(-5, 5);
        const float vx = static_cast<float>(random_real(-2, 2));
        const float vy = static_cast<float>(random_real(-2, 2));
        things.push_back(std::make_unique<Particle>(px, py, vx, vy, colour));
    }
}

}  // namespace

// Baddie

Baddie::Baddie(int x, float speed) : x(static_cast<float>(x)), y(target_start_y), speed(speed), dead(false) {}

bool Baddie::alive() { return !dead; }

void Baddie::update() {
    // Moves even when it was shot last step: it is removed after this move.
    y += speed;
    if (y >= target_end_y) {
        --health;
        dead = true;
        sound::play(sfx::face_through);
    }
}

void Baddie::draw() {
    const int left = static_cast<int>(x) - 16, top = static_cast<int>(y) - 16;
    draw_sprite(buffer, baddie_sprite, left, top);
    drawn.add(buffer, left, top, left + 31, top + 31);
}

void Baddie::hit(int mx, int my) {
    const float dx = static_cast<float>(mx - static_cast<double>(x));
    if (!(std::fabs(dx) < 15)) return;
    const float dy = static_cast<float>(my - static_cast<double>(y));
    if (!(std::fabs(dy) < 15)) return;
    score += static_cast<int>(static_cast<double>(difficulty) * 25);
    dead = true;
    sound::play(sfx::face_hit);
    burst(x, y, makecol(0, 50, 255));
}

// Bonus

Bonus::Bonus(int x, float speed) : x(static_cast<float>(x)), y(target_start_y), speed(speed), dead(false) {}

bool Bonus::alive() { return !dead; }

void Bonus::update() {
    y += speed;
    if (y >= target_end_y) dead = true;
}

void Bonus::draw() {
    const int cx = static_cast<int>(x), cy = static_cast<int>(y);
    circlefill(buffer, cx, cy, 10, makecol(255, 255, 0));
    drawn.add(buffer, cx - 10, cy - 10, cx + 10, cy + 10);
}

void Bonus::hit(int mx, int my) {
    const double dx = mx - static_cast<double>(x);
    const double dy = my - static_cast<double>(y);
    if (!(dx * dx + dy * dy < 100)) return;
    score += static_cast<int>(static_cast<double>(difficulty) * 100);
    dead = true;
    sound::play(sfx::disc_hit);
    burst(x, y, makecol(255, 200, 0));
}

// Particle

Particle::Particle(int x, int y, float vx, float vy, int colour)
    : colour(colour), x(static_cast<float>(x)), y(static_cast<float>(y)), vx(vx), vy(vy) {}

bool Particle::alive() { return y < particle_end_y; }

void Particle::update() {
    vy = static_cast<float>(vy + gravity);
    x += vx;
    y += vy;
}

void Particle::draw() {
    const int px = static_cast<int>(x), py = static_cast<int>(y);
    putpixel(buffer, px, py, colour);
    drawn.add(buffer, px, py, px, py);
}

// Gun

Gun::Gun() : x(recording::player().x), y(recording::player().y) {}

void Gun::update() {
    x = recording::player().x;
    y = recording::player().y;
}

void Gun::draw() {
    draw_sprite(buffer, crosshair_sprite, x - 20, y - 20);
    drawn.add(buffer, x - 20, y - 20, x + 19, y + 19);
}

// Scoreboard

void Scoreboard::draw() {
    const int red = makecol(255, 0, 0);
    const int white = makecol(255, 255, 255);
    textprintf_ex(buffer, font, 4, 4, red, -1, "HP:");
    for (int i = 0; i < health; ++i) rectfill(buffer, 30 + 10 * i, 4, 38 + 10 * i, 9, red);
    textprintf_ex(buffer, font, 160, 4, white, -1, "Ammo:");
    for (int i = 0; i < ammo; ++i) rectfill(buffer, 204 + 5 * i, 4, 207 + 5 * i, 9, white);
    textprintf_right_ex(buffer, font, 636, 4, makecol(255, 255, 0), -1, "Score: %d", score);
    // The band of the line: its texts' rows, and the blocks' rows 4 to 9.
    drawn.add(buffer, 0, 4, 639, 3 + std::max(text_height(font), 6));
}

}  // namespace gallery

namespace gallery {

// A shot is a crack of noise; a face hit falls in pitch, a disc rings two
// notes up; a face that gets through groans low; the end slides down.
const sound::Effect sounds[sfx::count] = {
    {"shot", sound::Wave::noise, 3200, 500, 0.002f, 0.012f, 0.11f, 0.32f},
    {"click-empty", sound::Wave::square, 1900, 1700, 0.001f, 0.004f, 0.02f, 0.12f},
    {"reload", sound::Wave::square, 260, 300, 0.003f, 0.05f, 0.07f, 0.16f, 1.5f, 0.06f},
    {"face-hit", sound::Wave::square, 700, 180, 0.002f, 0.03f, 0.13f, 0.2f},
    {"disc-hit", sound::Wave::triangle, 880, 880, 0.003f, 0.1f, 0.16f, 0.36f, 1.5f, 0.07f},
    {"face-through", sound::Wave::saw, 190, 70, 0.006f, 0.09f, 0.22f, 0.26f},
    {"game-over", sound::Wave::triangle, 440, 110, 0.01f, 0.35f, 0.6f, 0.36f},
};

}  // namespace gallery
