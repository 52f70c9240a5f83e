/*
 * Keeps small files whole and reads them back within a bound. write_whole writes into a file named
 * after the process next to the target, pushes it to disk and renames it over the target.
 * read_bounded reads into a caller's string and stops once it has one byte more than the limit.
 * words and number split and parse the text that comes back.
 */
#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace files {

// Makes each prefix that ends before a '/' and then the whole path, so "/a/b" makes "/a" and then
// "/a/b". Starting at 1 skips an empty first part for an absolute path. A folder that is already
// there (EEXIST) counts as made, and an empty `folder` makes nothing and succeeds.
bool make_folders(const std::string& folder) {
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string write_whole(const std::string& path, const std::string& text) {
    // The process id keeps two programs writing the same file from sharing one half-written file.
    const std::string fresh = path + ".new-" + std::to_string(getpid());
    const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::strerror(errno);
    std::size_t written = 0;
    int error = 0;
    while (written < text.size() && error == 0) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        // A write cut short by a signal is tried again. A write that returns 0 would never finish
        // the loop, so it ends it as EIO.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            error = n < 0 ? errno : EIO;
        else
            written += static_cast<std::size_t>(n);
    }
    // fsync comes before the rename, so the name never points at data that is not yet on disk. The
    // first error is the one reported.
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && rename(fresh.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(fresh.c_str());
        return std::strerror(error);
    }
    return "";
}

bool read_bounded(const std::string& path, std::size_t limit, std::string& text, bool wait) {
    text.clear();
    // Without `wait`, O_NONBLOCK makes a pipe with nothing in it fail at once (EAGAIN) rather than
    // block.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (wait ? 0 : O_NONBLOCK));
    if (fd < 0) return false;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int e = errno;
            close(fd);
            // close() may change errno, so the read's own error is put back for the caller.
            errno = e;
            return false;
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
        if (text.size() > limit) break;
    }
    close(fd);
    // One 64 KiB chunk can go far past the limit. With limit 10 it holds 11 bytes after this.
    if (text.size() > limit + 1) text.resize(limit + 1);
    return true;
}

// Splits on the six C white-space characters, so "  go\tleft\n" gives "go" and "left", and a blank
// line gives none. The views point into `line` and last only as long as its characters do.
std::vector<std::string_view> words(std::string_view line) {
    constexpr std::string_view space = " \t\n\v\f\r";
    std::vector<std::string_view> w;
    for (std::size_t at = line.find_first_not_of(space); at != std::string_view::npos;) {
        const std::size_t end = line.find_first_of(space, at);
        w.push_back(line.substr(at, end == std::string_view::npos ? end : end - at));
        at = end == std::string_view::npos ? end : line.find_first_not_of(space, end);
    }
    return w;
}

// Nine digits at most keep the value within an int (999,999,999). "-42" gives -42 only where
// `negative` allows it, and fails otherwise. "+5" and "" fail, and `n` is left as it was on any
// failure.
bool number(std::string_view text, int& n, bool negative) {
    const bool minus = negative && !text.empty() && text[0] == '-';
    if (minus) text.remove_prefix(1);
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    if (minus) n = -n;
    return true;
}

}  // namespace files
