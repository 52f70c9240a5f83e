// The scripted player's pictures: a window read back from the X server,
// what can be told from it, and screenshots.
#include "xdrive_parts.h"

#include "headless.h"
#include "pngwrite.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <allegro.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace xdrive {

// Each of the three channels is compared on its own and the bound is inclusive: with tolerance 3,
// (100, 50, 0) is near (103, 50, 0) but not near (104, 50, 0).
bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

int Image::count(int x, int y, int w, int h, const Rgb& colour, int tolerance) const {
    int n = 0;
    // Both loops clip the rectangle to the image, so only the part inside counts, and a rectangle
    // wholly outside gives 0.
    for (int j = std::max(y, 0); j < std::min(y + h, height); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, width); ++i)
            if (near(at(i, j), colour, tolerance)) ++n;
    return n;
}

// Averages the coordinates of every matching pixel from row `top` down, so the result need not be
// a matching pixel itself: for a ring it is the hole in the middle.
std::optional<std::pair<int, int>> Image::middle_of(const Rgb& colour, int tolerance, int top) const {
    long sx = 0, sy = 0, n = 0;
    for (int y = std::max(top, 0); y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (near(at(x, y), colour, tolerance)) {
                sx += x;
                sy += y;
                ++n;
            }
    if (n == 0) return std::nullopt;
    // Integer division truncates: matches at x = 2 and x = 5 on row 10 give (3, 10).
    return std::pair{static_cast<int>(sx / n), static_cast<int>(sy / n)};
}

void save_png(const Image& image, const std::string& path) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(image.pixels.size() * 3);
    // Each channel is narrowed to 8 bits, which fits the 0 to 255 values that grab produces.
    for (const Rgb& c : image.pixels) rgb.insert(rgb.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
    pngwrite::write(path, image.width, image.height, rgb);
}

int text_width(const std::string& text) {
    // The install comes before text_length, which reads Allegro's global `font`.
    headless::install();
    return text_length(font, text.c_str());
}

bool shows_text(const Image& image, int x, int y, const std::string& text, const Rgb& colour,
                std::string* why, int tolerance) {
    // `off` holds the first pixel that disagrees with the drawn text; `ink` says whether that
    // pixel should have been in the colour.
    auto off = headless::text_mismatch(x, y, text, image.width, image.height, [&](int px, int py) {
        return near(image.at(px, py), colour, tolerance);
    });
    if (off && why) {
        std::ostringstream s;
        s << '"' << text << "\" at (" << x << ", " << y << "): pixel (" << off->x << ", " << off->y
          << ") is " << image.at(off->x, off->y) << ", should" << (off->ink ? " be " : " not be ") << colour;
        *why = s.str();
    }
    // `why` is written only on a mismatch and only if it is given.
    return !off;
}

// Shifts the mask right until its lowest bit is set: 0xFF00 gives shift 8 and max 0xFF, and a mask
// of 0 gives shift 0 and max 0.
Channel channel(unsigned long mask) {
    Channel c{0, mask};
    while (c.max && !(c.max & 1)) {
        c.max >>= 1;
        ++c.shift;
    }
    return c;
}

Image grab(Display* dpy, Drawable from, int x, int y, int w, int h) {
    Image image;
    // The window can vanish between two calls when the program ends.
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* xi = XGetImage(dpy, from, x, y, w, h, AllPlanes, ZPixmap);
    // The sync makes any error from XGetImage arrive while the silent handler is still installed;
    // without it, the error could reach the old handler later.
    XSync(dpy, False);
    XSetErrorHandler(old);
    // A failed read yields a width of 0, which take treats as no picture.
    if (!xi) return image;
    image.width = xi->width;
    image.height = xi->height;
    image.pixels.resize(image.width * image.height);
    auto part = [](unsigned long pixel, unsigned long mask) {
        const Channel c = channel(mask);
        // Scales the channel up to 0 to 255: in a 5-bit channel (max 31), 31 becomes 255 and 16
        // becomes 16 * 255 / 31 = 131.
        return c.max ? static_cast<int>(((pixel >> c.shift) & c.max) * 255 / c.max) : 0;
    };
    for (int row = 0; row < image.height; ++row)
        for (int column = 0; column < image.width; ++column) {
            unsigned long p = XGetPixel(xi, column, row);
            image.pixels[row * image.width + column] = {part(p, xi->red_mask), part(p, xi->green_mask),
                                                        part(p, xi->blue_mask)};
        }
    XDestroyImage(xi);
    return image;
}

Shots::Shots(std::string folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
}

std::string Shots::take(Game& game, const std::string& name) {
    char number[8];
    // The number is the count of saved shots plus one, in two digits, so the third saved shot is
    // "03-name.png"; a failed capture does not use up a number.
    std::snprintf(number, sizeof number, "%02zu", paths_.size() + 1);
    std::string path = folder_ + "/" + number + "-" + name + ".png";
    Image image = game.capture();
    if (image.width == 0) return {};
    save_png(image, path);
    paths_.push_back(path);
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    return path;
}

}  // namespace xdrive
