// Writes PNG pictures: the scripted player's screenshots and the games' icons;
// and reads them back, for the tests of the icons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pngwrite {

// Writes `rgb`, rows of width * 3 bytes (red, green, blue), to a PNG file;
// with `alpha` (width bytes a row, 0 transparent to 255 opaque) an RGBA one.
// Throws std::runtime_error on failure.
void write(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
           const std::vector<std::uint8_t>* alpha = nullptr);

// A picture read from a PNG file: rows of width * 4 bytes (red, green, blue,
// alpha).
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// Throws std::runtime_error on failure.
Picture read(const std::string& path);

}  // namespace pngwrite
