// Small files that a player keeps (the settings, the table of best games)
// and the text in them: written whole or not at all, read no further than
// a bound, split into words. Nothing here touches the display. Compiled
// into each program on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// Makes `folder` and the folders above it that are missing. False (with
// errno) where it could not.
bool make_folders(const std::string& folder);

// Writes `text` to `path` whole or not at all: a new file in the same
// folder, on the disk before it takes the old one's place, so that a crash
// leaves the old file or the new, never a part. The reason where it could
// not ("" where it did).
std::string write_whole(const std::string& path, const std::string& text);

// Reads `path` into `text`, no further than `limit` bytes and one more (so
// that a larger file shows as larger). A pipe is read as it comes where
// `wait` allows, and not waited for otherwise. False, with errno, where it
// cannot be read; ENOENT where there is none.
bool read_bounded(const std::string& path, std::size_t limit, std::string& text, bool wait = false);

// The words of a line: what stands between white space.
std::vector<std::string_view> words(std::string_view line);

// A whole number of at most nine digits, with a '-' before it where
// `negative` allows one.
bool number(std::string_view text, int& n, bool negative = false);

}  // namespace files
