/*
 * Allegro is run with no display: a fake graphics driver whose 640x480 size makes SCREEN_W and
 * SCREEN_H read true, and a memory bitmap standing in for `screen`. `install` must come first, and
 * `start` and the text checks call it themselves. The text checks draw the string into an 8-bit
 * scratch bitmap and test each pixel of its box against the picture, stopping at the first that
 * fails. `Heard` logs the sounds asked for through a silent output. The digest functions compare
 * freshly synthesized effects with kept numbers.
 */
#include "headless.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace headless {

namespace {

GFX_DRIVER fake_driver;  // only its w and h are read (SCREEN_W, SCREEN_H)
BITMAP* fake_screen = nullptr;

// Each pointer is cleared only while it still points at the fake, so a real driver or screen set
// since is left alone.
void forget_fake_driver() {
    // The library's own shutdown must not take this for a real driver.
    if (gfx_driver == &fake_driver) gfx_driver = nullptr;
    if (screen == fake_screen) screen = nullptr;
}

}  // namespace

void install() {
    // The flag is set only after a successful install, so a failed call throws and a later call
    // tries again.
    static bool installed = false;
    if (installed) return;
    if (install_allegro(SYSTEM_NONE, &errno, atexit) != 0)
        throw std::runtime_error(std::string("install_allegro failed: ") + allegro_error);
    atexit(forget_fake_driver);  // runs before the library's own exit function
    installed = true;
}

void start(int colour_depth) {
    install();
    // The depth must be set before create_bitmap, which makes the new screen at the depth selected
    // then.
    set_color_depth(colour_depth);
    fake_driver.w = 640;
    fake_driver.h = 480;
    gfx_driver = &fake_driver;
    // Calling start again frees the previous fake screen instead of leaking it.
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

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << '(' << c.r << ", " << c.g << ", " << c.b << ')';
}

namespace {

// The first pixel of the box of `text` drawn at (x, y), within width x
// height, that `right` refuses, given whether a glyph covers it.
std::optional<TextPixel> first_wrong(int x, int y, const std::string& text, int width, int height,
                                     const std::function<bool(int, int, bool)>& right) {
    install();
    const int w = text_length(font, text.c_str()), h = text_height(font);
    // The glyphs are drawn in index 1 on index 0 with a transparent background, so a pixel with
    // value 1 means ink. For example, "1." in the 8x8 font gives a 16x8 box, 128 pixels.
    BITMAP* glyphs = create_bitmap_ex(8, w, h);
    clear_to_color(glyphs, 0);
    textout_ex(glyphs, font, text.c_str(), 0, 0, 1, -1);
    std::optional<TextPixel> off;
    // The scan goes row by row, so the mismatch reported is the topmost one, and the leftmost
    // within that row.
    for (int gy = 0; gy < h && !off; ++gy) {
        for (int gx = 0; gx < w && !off; ++gx) {
            const int px = x + gx, py = y + gy;
            // Pixels off the picture are skipped. A text drawn wholly outside it finds no mismatch
            // and passes.
            if (px < 0 || py < 0 || px >= width || py >= height) continue;
            const bool ink = getpixel(glyphs, gx, gy) == 1;
            if (!right(px, py, ink)) off = TextPixel{px, py, ink};
        }
    }
    destroy_bitmap(glyphs);
    return off;
}

}  // namespace

std::optional<TextPixel> text_mismatch(int x, int y, const std::string& text, int width, int height,
                                       const std::function<bool(int, int)>& has_colour) {
    return first_wrong(x, y, text, width, height,
                       [&](int px, int py, bool ink) { return ink == has_colour(px, py); });
}

bool shows_text(BITMAP* bmp, int x, int y, const std::string& text, int colour, std::string* why) {
    // The colour is compared with the raw pixel value, so it must already be packed for bmp's
    // depth.
    auto off = text_mismatch(x, y, text, bmp->w, bmp->h,
                             [&](int px, int py) { return getpixel(bmp, px, py) == colour; });
    if (off && why) {
        char text_why[160];
        std::snprintf(text_why, sizeof text_why,
                      "\"%s\" at (%d, %d): pixel (%d, %d) should%s have the text's colour", text.c_str(), x,
                      y, off->x, off->y, off->ink ? "" : " not");
        *why = text_why;
    }
    return !off;
}

bool shows_text_over(BITMAP* bmp, BITMAP* under, int x, int y, const std::string& text, int colour,
                     std::string* why) {
    auto off = first_wrong(x, y, text, bmp->w, bmp->h, [&](int px, int py, bool ink) {
        if (ink) return getpixel(bmp, px, py) == colour;
        // A non-ink pixel passes only if it equals the same pixel of `under`. With no `under`,
        // every non-ink pixel passes.
        return !under || getpixel(bmp, px, py) == getpixel(under, px, py);
    });
    if (off && why) {
        char text_why[160];
        std::snprintf(text_why, sizeof text_why, "\"%s\" at (%d, %d): pixel (%d, %d) should %s", text.c_str(), x,
                      y, off->x, off->y, off->ink ? "have the text's colour" : "show what is under the text");
        *why = text_why;
    }
    return !off;
}

Heard::Heard(std::span<const sound::Effect> effects)
    : output_(effects, [] {
          sound::Options o;
          o.silent = true;
          return o;
      }()),
      bound_(output_) {
    output_.log_into(&log_);
}

std::vector<int> Heard::take() { return std::exchange(log_, {}); }

std::uint64_t digest(const std::vector<std::int16_t>& samples) {
    std::uint64_t h = 14695981039346656037ull;
    for (const std::int16_t s : samples)
        for (const int byte : {s & 0xff, (s >> 8) & 0xff}) {
            h ^= static_cast<std::uint64_t>(byte);
            h *= 1099511628211ull;
        }
    return h;
}

std::string not_as_kept(std::span<const sound::Effect> effects, std::span<const std::uint64_t> kept) {
    std::string differ;
    for (std::size_t i = 0; i < effects.size(); ++i) {
        const std::uint64_t now = digest(sound::synthesize(effects[i]));
        // An effect past the end of `kept` counts as changed, and extra kept digests are ignored.
        // Each entry ends in "ull; " so that it reads as a C++ literal.
        if (i >= kept.size() || kept[i] != now)
            differ += std::string(effects[i].name) + " is now " + std::to_string(now) + "ull; ";
    }
    return differ;
}

}  // namespace headless
