// Support for the logic and picture tests: Allegro started with no display,
// a 640x480 memory bitmap standing in for the screen, and helpers to set the
// input state and read pixels back.
#pragma once

#include <allegro.h>

#include "sound.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace headless {

// Starts Allegro with the "none" system driver, once per process; all that
// the built-in font and memory bitmaps need.
void install();

// Starts Allegro with the "none" system driver (once per process), selects
// the colour depth and makes SCREEN_W/SCREEN_H read 640x480. `screen` is
// pointed at a fresh 640x480 memory bitmap of that depth, cleared to black.
void start(int colour_depth);

// Releases every button and key and puts the pointer at (x, y).
void reset_input(int x = 0, int y = 0);

// Sets the pointer position and the button state as the library would.
void set_mouse(int x, int y, int buttons = 0);

// The red, green and blue parts of a pixel of a memory bitmap.
struct Rgb {
    int r, g, b;
    auto operator<=>(const Rgb&) const = default;  // in some order, for sets and maps
};
Rgb rgb_at(BITMAP* bmp, int x, int y);
std::ostream& operator<<(std::ostream& out, const Rgb& c);

// Where `text`, drawn at (x, y) in the built-in font, disagrees with a
// picture of width x height: the first pixel of the text's box for which
// `has_colour` differs from whether a glyph covers it (`ink`).
struct TextPixel {
    int x, y;
    bool ink;
};
std::optional<TextPixel> text_mismatch(int x, int y, const std::string& text, int width, int height,
                                       const std::function<bool(int, int)>& has_colour);

// Whether `text` in the built-in font, drawn at (x, y) in colour `colour`,
// is what `bmp` shows there: every pixel of the glyphs has that colour and
// no other pixel of the text's box has it. On failure `why` tells where.
bool shows_text(BITMAP* bmp, int x, int y, const std::string& text, int colour,
                std::string* why = nullptr);

// Whether `text` in the built-in font, drawn at (x, y) in colour `colour`
// with no background over the picture `under` (a bitmap of the size of
// `bmp`), is what `bmp` shows there: every pixel of the glyphs has that
// colour and every other pixel of the text's box is as `under` has it.
// With no `under`, only the glyphs are looked at. On failure `why` tells
// where.
bool shows_text_over(BITMAP* bmp, BITMAP* under, int x, int y, const std::string& text, int colour,
                     std::string* why = nullptr);

// The sounds that a game asks for while one lives, effect by effect, as
// its table numbers them; none reaches a sound server.
class Heard {
public:
    explicit Heard(std::span<const sound::Effect> effects);
    // What was asked since the last call.
    std::vector<int> take();

private:
    std::vector<int> log_;
    sound::Output output_;
    sound::Bound bound_;
};

// A digest of a sound's samples, the same on every machine (FNV-1a of the
// samples, low byte first).
std::uint64_t digest(const std::vector<std::int16_t>& samples);
// The names of those of `effects` whose samples are not made as `kept`
// says (their digests, in order), each with the digest it has now; "" where
// all are.
std::string not_as_kept(std::span<const sound::Effect> effects, std::span<const std::uint64_t> kept);

}  // namespace headless
