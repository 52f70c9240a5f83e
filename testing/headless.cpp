#include "headless.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace headless {

namespace {

GFX_DRIVER fake_driver;  // only its w and h are read (SCREEN_W, SCREEN_H)
BITMAP* fake_screen = nullptr;

void forget_fake_driver() {
    // The library's own shutdown must not take this for a real driver.
    if (gfx_driver == &fake_driver) gfx_driver = nullptr;
    if (screen == fake_screen) screen = nullptr;
}

}  // namespace

void start(int colour_depth) {
    static bool started = false;
    if (!started) {
        if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
            throw std::runtime_error(std::string("install_allegro failed: ") + allegro_error);
        atexit(forget_fake_driver);  // runs before the library's own exit function
        started = true;
    }
    set_color_depth(colour_depth);
    fake_driver.w = 640;
    fake_driver.h = 480;
    gfx_driver = &fake_driver;
    if (fake_screen) destroy_bitmap(fake_screen);
    fake_screen = create_bitmap(640, 480);
    if (!fake_screen) throw std::runtime_error("create_bitmap failed");
    clear_bitmap(fake_screen);
    screen = fake_screen;
    reset_input();
}

void reset_input(int x, int y) {
    set_mouse(x, y, 0);
    for (int k = 0; k < KEY_MAX; ++k) key[k] = 0;
}

void set_mouse(int x, int y, int buttons) {
    mouse_x = x;
    mouse_y = y;
    mouse_b = buttons;
}

Rgb rgb_at(BITMAP* bmp, int x, int y) {
    int c = getpixel(bmp, x, y);
    int depth = bitmap_color_depth(bmp);
    return {getr_depth(depth, c), getg_depth(depth, c), getb_depth(depth, c)};
}

std::string to_string(const Rgb& c) {
    char text[48];
    std::snprintf(text, sizeof text, "(%d, %d, %d)", c.r, c.g, c.b);
    return text;
}

bool shows_text(BITMAP* bmp, int x, int y, const std::string& text, int colour, std::string* why) {
    int w = text_length(font, text.c_str());
    int h = text_height(font);
    int depth = bitmap_color_depth(bmp);
    BITMAP* glyphs = create_bitmap_ex(depth, w, h);
    clear_to_color(glyphs, bitmap_mask_color(glyphs));
    textout_ex(glyphs, font, text.c_str(), 0, 0, colour, -1);
    bool ok = true;
    for (int gy = 0; gy < h && ok; ++gy) {
        for (int gx = 0; gx < w && ok; ++gx) {
            int sx = x + gx, sy = y + gy;
            if (sx < 0 || sy < 0 || sx >= bmp->w || sy >= bmp->h) continue;
            bool ink = getpixel(glyphs, gx, gy) == colour;
            bool shown = getpixel(bmp, sx, sy) == colour;
            if (ink != shown) {
                ok = false;
                if (why) {
                    char text_why[160];
                    std::snprintf(text_why, sizeof text_why,
                                  "\"%s\" at (%d, %d): pixel (%d, %d) should%s have the text's colour",
                                  text.c_str(), x, y, sx, sy, ink ? "" : " not");
                    *why = text_why;
                }
            }
        }
    }
    destroy_bitmap(glyphs);
    return ok;
}

}  // namespace headless
