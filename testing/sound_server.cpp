#include "sound_server.h"

#include "xdrive_parts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace sound_server {

namespace {

void end(int& pid, int signal = SIGKILL) {
    if (pid <= 0) return;
    ::kill(pid, signal);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

}  // namespace

Server::Server() {
    char dir[] = "/tmp/sound-server-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
    folder_ = dir;
    socket_ = folder_ + "/native";
    recorded_ = folder_ + "/recorded.raw";
    std::filesystem::create_directories(folder_ + "/home");
    std::filesystem::create_directories(folder_ + "/run");
    const std::string home = folder_ + "/home", run = folder_ + "/run", null = "/dev/null";
    pid_ = xdrive::spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes",
                          "--use-pid-file=no", "--high-priority=no", "--realtime=no", "--log-target=stderr",
                          "-L", "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1", "-L",
                          "module-null-sink sink_name=sink rate=48000 channels=1"},
                         [&] {
                             setenv("HOME", home.c_str(), 1);
                             setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
                             unsetenv("DBUS_SESSION_BUS_ADDRESS");
                             xdrive::redirect(2, null.c_str(), O_WRONLY);
                         });
    if (!xdrive::wait_for([&] { return ask({"info"}).has_value(); }, std::chrono::seconds(15))) end(pid_);
}

Server::~Server() {
    end(recorder_, SIGINT);
    end(feeder_);
    end(pid_, SIGTERM);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::optional<std::string> Server::ask(const std::vector<std::string>& args) const {
    const auto done = xdrive::run("pactl", "", std::chrono::seconds(10), args, {env()});
    if (!done || done->status != 0) return std::nullopt;
    return done->out;
}

std::vector<std::string> Server::samples() const {
    std::vector<std::string> names;
    std::istringstream lines(ask({"list", "samples", "short"}).value_or(""));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string index, name;
        if (words >> index >> name) names.push_back(name);
    }
    return names;
}

bool Server::keeps(const std::string& game, int count) const {
    return xdrive::wait_for(
        [&] {
            int n = 0;
            for (const auto& name : samples()) n += name.rfind("arcade-" + game + "-", 0) == 0;
            return n >= count;
        },
        std::chrono::seconds(10));
}

void Server::kill() {
    end(recorder_);
    end(feeder_);
    end(pid_);
}

void Server::record() {
    if (recorder_ > 0) return;
    const std::string server = "unix:" + socket_, zero = "/dev/zero", file = recorded_, null = "/dev/null";
    // A stream of silence kept playing, with a short latency: the sink then
    // works in small blocks, and its monitor flows as it plays.
    const std::vector<std::string> format{"--raw", "--format=s16le", "--rate=48000", "--channels=1",
                                          "--latency-msec=10"};
    std::vector<std::string> feeder{"pacat", "--playback", "-d", "sink"};
    feeder.insert(feeder.end(), format.begin(), format.end());
    feeder_ = xdrive::spawn(feeder, [&] {
        setenv("PULSE_SERVER", server.c_str(), 1);
        xdrive::redirect(0, zero.c_str(), O_RDONLY);
        xdrive::redirect(2, null.c_str(), O_WRONLY);
    });
    std::vector<std::string> recorder{"parec", "-d", "sink.monitor"};
    recorder.insert(recorder.end(), format.begin(), format.end());
    recorder_ = xdrive::spawn(recorder, [&] {
        setenv("PULSE_SERVER", server.c_str(), 1);
        xdrive::redirect(1, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        xdrive::redirect(2, null.c_str(), O_WRONLY);
    });
    // Recording once the file grows.
    xdrive::wait_for([&] { return mark() > 0; }, std::chrono::seconds(10));
}

std::size_t Server::mark() const {
    struct stat st {};
    return ::stat(recorded_.c_str(), &st) == 0 ? static_cast<std::size_t>(st.st_size) / 2 : 0;
}

std::vector<std::int16_t> Server::since(std::size_t mark) const {
    std::ifstream in(recorded_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(mark * 2));
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                               (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return samples;
}

namespace {

constexpr int silent = 24;  // louder than this is heard
// Where in `sound` the samples of `at` from `from` on are it: the place,
// from its start or from a sample in its first half on, where they begin
// as it does and differ from it least over its whole length (a square wave
// begins alike at every period); none where they begin as it does nowhere.
// `off`: by how much they differ there, summed.
std::optional<std::size_t> placed(const std::vector<int>& at, std::size_t from, const std::vector<int>& sound,
                                  long& off) {
    constexpr std::size_t enough = 24;  // samples that place a sound
    auto close = [](int a, int b) { return std::abs(a - b) <= 2 + std::abs(b) / 50; };
    if (from + enough > at.size()) return std::nullopt;
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k + enough <= sound.size() && k <= sound.size() / 2; ++k) {
        bool begins = true;
        for (std::size_t j = 0; j < enough && begins; ++j) begins = close(at[from + j], sound[k + j]);
        if (!begins) continue;
        long differ = 0;
        for (std::size_t j = 0; k + j < sound.size() && from + j < at.size(); ++j)
            differ += std::abs(at[from + j] - sound[k + j]);
        if (!best || differ < off) {
            best = k;
            off = differ;
        }
    }
    return best;
}

}  // namespace

std::vector<int> played(const std::vector<std::int16_t>& recording, std::span<const sound::Effect> effects) {
    // Each sound, and each two or three of them begun in the same sample: a
    // server takes in the sounds asked for between two of its blocks
    // together, so a game late by a few steps, catching up, plays them so.
    struct Made {
        std::vector<int> which;
        std::vector<int> samples;
    };
    std::vector<Made> made;
    std::vector<std::vector<std::int16_t>> alone;
    for (const auto& e : effects) alone.push_back(sound::synthesize(e));
    const int n = static_cast<int>(alone.size());
    auto add = [&](const std::vector<int>& which) {
        Made m{which, {}};
        for (const int e : which) {
            const auto& s = alone[static_cast<std::size_t>(e)];
            if (m.samples.size() < s.size()) m.samples.resize(s.size());
            for (std::size_t j = 0; j < s.size(); ++j) m.samples[j] += s[j];
        }
        made.push_back(std::move(m));
    };
    for (int a = 0; a < n; ++a) {
        add({a});
        for (int b = a; b < n; ++b) {
            add({a, b});
            for (int c = b; c < n; ++c) add({a, b, c});
        }
    }
    std::vector<int> left(recording.begin(), recording.end());
    std::vector<int> found;
    const std::size_t gap = 30 * sound::rate / 1000;
    for (std::size_t i = 0; i < left.size();) {
        if (std::abs(left[i]) <= silent) {
            ++i;
            continue;
        }
        const Made* which = nullptr;
        std::size_t k = 0;
        long least = 0;
        for (const auto& m : made) {
            long off = 0;
            if (const auto at = placed(left, i, m.samples, off); at && (!which || off < least)) {
                which = &m;
                k = *at;
                least = off;
            }
        }
        if (!which) {
            found.push_back(-1);
            // Past what is left of it: to the next silence of 30 ms.
            for (std::size_t quiet = 0; i < left.size() && quiet < gap; ++i)
                quiet = std::abs(left[i]) <= silent ? quiet + 1 : 0;
            continue;
        }
        found.insert(found.end(), which->which.begin(), which->which.end());
        const auto& sound = which->samples;
        for (std::size_t j = 0; k + j < sound.size() && i + j < left.size(); ++j) left[i + j] -= sound[k + j];
    }
    return found;
}

}  // namespace sound_server
