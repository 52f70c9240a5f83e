#include "writer.h"

#include "scores.h"
#include "settings.h"

#include <allegro.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace writer {

namespace {

using Clock = std::chrono::steady_clock;

// What the signal handler must reach of the writer that is writing (one at
// a time): its files, and what is not in them yet. Steps that read the
// player as before are written as one line when something else comes (the
// run); the line of a step that read it anew goes with the line that comes
// next (mostly its picture's), in the same call, one write a step and not
// two (the held line).
struct ReachedBySignals {
    std::atomic<int> fds[2] = {-1, -1};  // -1: not written (any more)
    std::atomic<int> run_first{0}, run_last{0};
    char held_line[96];
    std::atomic<int> held_size{0};
};
ReachedBySignals reached_by_signals;

bool put_raw(int to, const char* text, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(to, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void on_signal(int signal_number) {
    ReachedBySignals& r = reached_by_signals;
    const int saved = errno;
    char line[40];
    const int held = r.held_size.exchange(0);
    const int first = r.run_first.exchange(0);
    const std::size_t size = first != 0 ? record_file::run_line(line, first, r.run_last) : 0;
    for (const std::atomic<int>& fd : r.fds)
        if (const int to = fd; to >= 0) {
            if (held > 0) put_raw(to, r.held_line, static_cast<std::size_t>(held));
            if (size > 0) put_raw(to, line, size);
            put_raw(to, record_file::end_line, std::strlen(record_file::end_line));
        }
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    errno = saved;
}

}  // namespace

std::string cannot_write(const std::string& file) {
    struct stat st {};
    if (stat(file.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
        const int f = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (f < 0) return std::strerror(errno);
        close(f);
        return "";
    }
    if (errno != ENOENT) return std::strerror(errno);
    const auto slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int f = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (f >= 0) {
        close(f);
        return "";
    }
    if (errno == EOPNOTSUPP || errno == EINVAL || errno == EISDIR)
        return access(folder.c_str(), W_OK | X_OK) == 0 ? "" : std::strerror(errno);
    return std::strerror(errno);
}

Writer::~Writer() {
    for (int i = 0; i < 2; ++i)
        if (outs_[i].fd >= 0) {
            reached_by_signals.fds[i] = -1;
            close(outs_[i].fd);
        }
}

void Writer::keep(const std::string& path) {
    outs_[1].path = path;
    outs_[1].quiet = true;
}

void Writer::stop(Out& out, const std::string& why) {
    if (out.stopped) return;
    out.stopped = true;
    reached_by_signals.fds[&out - outs_] = -1;
    if (out.quiet) return;
    std::fprintf(stderr, "%s: the recording in %s stopped at step %d: %s\n", game_.c_str(),
                 settings::printable(out.path).c_str(), steps_, why.c_str());
}

void Writer::open_files() {
    if (opened_) return;
    opened_ = true;
    ReachedBySignals& r = reached_by_signals;
    r.run_first = 0;
    r.held_size = 0;
    const std::string text = record_file::header(game_, seed_, get_color_depth());
    for (Out& out : outs_) {
        if (out.path.empty()) continue;
        // The kept run is a new file of its own, which nobody else writes.
        const int flags = out.quiet ? O_EXCL : O_TRUNC;
        out.fd = ::open(out.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | flags, 0644);
        if (out.fd < 0) {
            stop(out, std::strerror(errno));
            continue;
        }
        if (out.quiet) scores::hold(out.fd);
        if (!put_raw(out.fd, text.data(), text.size())) stop(out, std::strerror(errno));
        if (!out.stopped) r.fds[&out - outs_] = out.fd;
    }
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(s, &action, nullptr);
    last_event_ = Clock::now();
}

void Writer::put(const std::string& line) {
    open_files();
    ReachedBySignals& r = reached_by_signals;
    std::string with_held;
    if (const int held = r.held_size.exchange(0); held > 0) {
        with_held.reserve(static_cast<std::size_t>(held) + line.size());
        with_held.append(r.held_line, static_cast<std::size_t>(held)).append(line);
    }
    const std::string& text = with_held.empty() ? line : with_held;
    if (text.empty()) return;
    for (Out& out : outs_) {
        if (out.fd < 0 || out.stopped) continue;
        if (!put_raw(out.fd, text.data(), text.size())) {
            stop(out, std::strerror(errno));
            continue;
        }
        // A file removed from its folder takes whatever is written and
        // keeps none of it.
        struct stat st {};
        if (++out.lines % 256 == 0 && fstat(out.fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0)
            stop(out, "the file was removed");
    }
}

// `lines` go with the next ones put(); any held before go now.
void Writer::hold(const std::string& lines) {
    ReachedBySignals& r = reached_by_signals;
    if (r.held_size > 0) put(std::string());
    if (lines.size() > sizeof r.held_line) {
        put(lines);
        return;
    }
    open_files();
    std::memcpy(r.held_line, lines.data(), lines.size());
    r.held_size = static_cast<int>(lines.size());
}

// The line of the steps that read the player as before, where there are
// some: they are then in no line but this one.
std::string Writer::run_taken() {
    ReachedBySignals& r = reached_by_signals;
    const int first = r.run_first.exchange(0);
    if (first == 0) return {};
    char line[40];
    return {line, record_file::run_line(line, first, r.run_last)};
}

void Writer::step(int step, const Input& in) {
    ReachedBySignals& r = reached_by_signals;
    steps_ = step;
    last_event_ = Clock::now();
    if (in == written_) {
        if (r.run_first == 0) r.run_first = step;
        r.run_last = step;
        return;
    }
    hold(run_taken() + record_file::step_line(step, in));
    written_ = in;
}

void Writer::look(const Input& in) {
    if (in == written_) return;
    std::string lines = run_taken();
    const auto now = Clock::now();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_event_).count();
    last_event_ = now;
    put(lines + record_file::input_line(in, std::clamp<long long>(waited, 0, 3600000)));
    written_ = in;
}

void Writer::picture(int step, std::uint64_t digest) {
    steps_ = step;
    put(run_taken() + record_file::picture_line(step, digest));
}

void Writer::flush() { put(run_taken()); }

void Writer::finish() {
    if (finished_) return;
    finished_ = true;
    put(run_taken() + record_file::end_line);
    for (int i = 0; i < 2; ++i) {
        reached_by_signals.fds[i] = -1;
        if (outs_[i].fd >= 0) close(outs_[i].fd);
        outs_[i].fd = -1;
    }
    // The kept run goes where none of its games is among the best.
    if (const std::string& kept = outs_[1].path; !kept.empty()) {
        const auto slash = kept.rfind('/');
        scores::tidy(kept.substr(0, slash), game_, kept.substr(slash + 1));
    }
}

}  // namespace writer
