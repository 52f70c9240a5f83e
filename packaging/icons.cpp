// make_icon GAME SIZE FILE: draws GAME's menu icon with the game's own
// drawing code and colours, 64x64, and writes it as a PNG file of SIZE x SIZE
// pixels (64, 128 or 256) with a transparent background. The larger ones are
// the same picture with every pixel made a square of 2x2 or 4x4, so that the
// pixel art stays sharp where a desktop would blur a small icon it enlarges.
#include "headless.h"
#include "pngwrite.h"

#ifdef HAVE_chase
#include "chase.h"
#endif
#ifdef HAVE_gallery
#include "gallery.h"
#endif
#ifdef HAVE_rush
#include "rush.h"
#endif
#ifdef HAVE_snake
#include "snake.h"
#endif

#include <allegro.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int size = 64;

#ifdef HAVE_rush
// The ball on its way to a target.
void draw_rush(BITMAP* icon) {
    rush::buffer = icon;
    rush::reset_state();
    rush::ball_x = 20;
    rush::ball_y = 43;
    rush::targets[0] = {44, 20, true};
    rush::draw_ball();
    rush::draw_targets();
}
#endif

#ifdef HAVE_gallery
// The baddie's face, twice its size in the game.
void draw_gallery(BITMAP* icon) {
    BITMAP* face = create_bitmap(32, 32);
    gallery::draw_baddie_sprite(face);
    stretch_blit(face, icon, 0, 0, 32, 32, 0, 0, size, size);
    destroy_bitmap(face);
}
#endif

#ifdef HAVE_chase
// The hunter closing in on the player's ball, a pellet beside them.
void draw_chase(BITMAP* icon) {
    chase::create_sprites();
    draw_sprite(icon, chase::hunter_sprite, 2, 2);
    draw_sprite(icon, chase::player_sprite, 34, 34);
    draw_sprite(icon, chase::pellet_sprite, 48, 10);
    chase::destroy_sprites();
}
#endif

#ifdef HAVE_snake
// A bend of the trail with its head marker, cut 1:1 out of a frame of play.
void draw_snake(BITMAP* icon) {
    BITMAP* frame = create_bitmap(640, 480);
    snake::Game game;
    const int left = 288, top = 208;
    game.trail.clear();
    for (auto [x, y] : {std::pair{10, 54}, {16, 48}, {22, 42}, {29, 37}, {37, 34}, {45, 32}})
        game.trail.push_back({left + x, top + y});
    game.head = {left + 53, top + 31};
    game.grow_countdown = 8;  // running: the head marker shows
    game.draw(frame);
    blit(frame, icon, left, top, 0, 0, size, size);
    destroy_bitmap(frame);
}
#endif

struct Icon {
    const char* game;
    void (*draw)(BITMAP*);
};

const Icon icons[] = {
#ifdef HAVE_gallery
    {"gallery", draw_gallery},
#endif
#ifdef HAVE_chase
    {"chase", draw_chase},
#endif
#ifdef HAVE_snake
    {"snake", draw_snake},
#endif
#ifdef HAVE_rush
    {"rush", draw_rush},
#endif
};

}  // namespace

int main(int argc, char** argv) {
    const std::string out_size = argc == 4 ? argv[2] : "";
    if (out_size != "64" && out_size != "128" && out_size != "256") {
        std::fprintf(stderr, "usage: make_icon GAME 64|128|256 FILE\n");
        return 2;
    }
    const int scale = std::stoi(out_size) / size;
    for (const Icon& icon : icons) {
        if (std::strcmp(icon.game, argv[1]) != 0) continue;
        try {
            headless::start(32);
            BITMAP* bmp = create_bitmap(size, size);
            const int clear = bitmap_mask_color(bmp);  // left transparent
            clear_to_color(bmp, clear);
            icon.draw(bmp);
            std::vector<std::uint8_t> rgb, alpha;
            for (int y = 0; y < size * scale; ++y)
                for (int x = 0; x < size * scale; ++x) {
                    int c = getpixel(bmp, x / scale, y / scale);
                    rgb.insert(rgb.end(), {std::uint8_t(getr(c)), std::uint8_t(getg(c)), std::uint8_t(getb(c))});
                    alpha.push_back(c == clear ? 0 : 255);
                }
            destroy_bitmap(bmp);
            pngwrite::write(argv[3], size * scale, size * scale, rgb, &alpha);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "make_icon: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "make_icon: no icon for %s\n", argv[1]);
    return 2;
}
