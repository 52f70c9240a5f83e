// Writes PNG pictures: the scripted player's screenshots and the games' icons.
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

}  // namespace pngwrite
