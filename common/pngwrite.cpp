/*
 * Writes pictures to PNG files through libpng's low-level writer and reads them through its
 * simplified reader. write opens the file, creates libpng's two structures, sets the setjmp point
 * that libpng's errors return to, and leaves the whole encoding to write_all, which copies `rgb`
 * and the optional `alpha` into one interleaved row at a time. read lets libpng turn whatever the
 * file holds into 8-bit RGBA.
 */
#include "pngwrite.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace pngwrite {

namespace {

// Everything that libpng may leave by longjmp, kept apart from the locals of
// the caller.
void write_all(png_structp png, png_infop info, FILE* file, int width, int height,
               const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>* alpha) {
    const int channels = alpha ? 4 : 3;
    // One scratch row, reused for every row: 3 bytes a pixel, or 4 with alpha.
    std::vector<png_byte> row(static_cast<size_t>(width) * channels);
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            size_t at = static_cast<size_t>(y) * width + x;
            // Pixel (x, y) is at index y * width + x, so for width 4, pixel (1, 2) is at index 9:
            // its red, green and blue are rgb[27..29] and its alpha is alpha[9].
            for (int c = 0; c < 3; ++c) row[x * channels + c] = rgb[at * 3 + c];
            if (alpha) row[x * channels + 3] = (*alpha)[at];
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
}

}  // namespace

void write(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
           const std::vector<std::uint8_t>* alpha) {
    // The file is closed on every way out of write, the throws included.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // No info structure is made without a write structure, so the one check below covers either
    // failing.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::runtime_error("libpng could not start");
    }
    // setjmp gives 0 on the way in; a libpng error longjmps back here with a nonzero value, and
    // the structures are still destroyed below before the throw.
    bool failed = setjmp(png_jmpbuf(png)) != 0;
    if (!failed) write_all(png, info, file.get(), width, height, rgb, alpha);
    png_destroy_write_struct(&png, &info);
    if (failed) throw std::runtime_error("libpng failed writing " + path);
}

Picture read(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    // The format is set after the header is read, so libpng converts any colour type to 8-bit
    // RGBA.
    image.format = PNG_FORMAT_RGBA;
    Picture picture{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    // The buffer's size is width * height * 4 bytes for RGBA.
    picture.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng use rows of exactly width * 4 bytes, the layout that Picture
    // promises.
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error("cannot read " + path + ": " + image.message);
    }
    return picture;
}

}  // namespace pngwrite
