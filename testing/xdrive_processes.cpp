// The scripted player's processes and waits: the programs it starts and
// how they end, and how long it waits for them and for the X server.
#include "xdrive_parts.h"

#include "watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace xdrive {

void pause(Millis t) { std::this_thread::sleep_for(t); }

namespace {

// The folder where the programs that a test starts keep the player's best
// games, unless the test names another: one of the test's own, not the
// player's, gone when the test ends.
struct DataFolder {
    // Left empty if mkdtemp fails; spawn then does not set XDG_DATA_HOME.
    std::string path;
    DataFolder() {
        char name[] = "/tmp/xdrive-data-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~DataFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::string& data_folder() {
    // Made on the first call and removed by its destructor when the program exits.
    static const DataFolder folder;
    return folder.path;
}

int spawn(const std::vector<std::string>& argv, const std::function<void()>& in_child) {
    // The folder is made, and the argument pointers are built, before the fork, so the child only
    // sets variables and execs.
    const std::string& data = data_folder();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl ran, the death signal will never come, so the child ends
        // at once.
        if (getppid() != parent) _exit(127);
        if (!data.empty()) setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The scale of the desktop that the tests run from is not that of
        // their virtual displays.
        unsetenv("GDK_SCALE");
        unsetenv("QT_SCALE_FACTOR");
        // Never the player's sound server: none, unless a test starts one
        // of its own (sound_server.h) and names it.
        setenv("PULSE_SERVER", "unix:/nonexistent/arcade-tests/no-sound-server", 1);
        // Runs after the defaults above, so a caller's settings win: run's `env` can replace
        // XDG_DATA_HOME.
        in_child();
        execvp(args[0], args.data());
        // Reached only when exec fails.
        _exit(127);
    }
    return pid;
}

std::string temp_file() {
    char name[] = "/tmp/xdrive-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) throw std::runtime_error("mkstemp failed");
    // Only the descriptor is closed; the file stays until the caller removes it.
    close(fd);
    return name;
}

Exit decode(int status, const std::string& err, const rusage& usage, const std::string& out) {
    Exit e;
    // On Linux, ru_maxrss is in kilobytes.
    e.peak_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) e.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
        e.core = WCOREDUMP(status);
    }
    e.err = err;
    e.out = out;
    return e;
}

void redirect(int fd, const char* path, int flags) {
    // Without O_CREAT in `flags` the file must already exist, as the ones from temp_file do; on
    // failure `fd` is left as it was.
    int f = open(path, flags, 0600);
    if (f >= 0) {
        dup2(f, fd);
        close(f);
    }
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Millis beyond(Millis timeout) { return timeout + 20s; }

std::string x_request(const std::string& what) { return "the X server's answer to a request to " + what; }

bool wait_for(const std::function<bool()>& done, Millis timeout) {
    // `done` is asked before the clock, so a condition that already holds returns true even with a
    // timeout of 0.
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        pause(20ms);
    }
    return true;
}

std::optional<Exit> run(const std::string& program, const std::string& display, Millis timeout,
                        const std::vector<std::string>& args,
                        const std::vector<std::pair<std::string, std::string>>& env) {
    // Both files are made in the parent before the fork, so the child only opens them.
    const std::string err_path = temp_file(), out_path = temp_file();
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = spawn(argv, [&] {
        if (display.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display.c_str(), 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        redirect(2, err_path.c_str(), O_WRONLY | O_TRUNC);
        redirect(1, out_path.c_str(), O_WRONLY | O_TRUNC);
    });
    auto deadline = Clock::now() + timeout;
    int status = 0;
    std::optional<Exit> result;
    for (;;) {
        rusage usage{};
        // WNOHANG lets the loop check the deadline between polls 10 ms apart; `usage` receives the
        // child's resource use when it is reaped.
        pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) {
            result = decode(status, read_file(err_path), usage, read_file(out_path));
            break;
        }
        if (Clock::now() >= deadline) {
            // A child that runs past the deadline is killed and reaped so that no zombie remains;
            // `result` stays empty.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        pause(10ms);
    }
    std::remove(err_path.c_str());
    std::remove(out_path.c_str());
    return result;
}

std::vector<Kept> kept_games(const std::string& program, const std::string& game, const std::string& data_home) {
    std::vector<Kept> games;
    // An empty display unsets DISPLAY; the XDG_DATA_HOME given here replaces the data folder that
    // spawn sets.
    const auto end = run(program, "", 30s, {"--scores"}, {{"XDG_DATA_HOME", data_home}});
    if (!end || end->status != 0) return games;
    std::istringstream lines(end->out);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        Kept k;
        std::string rank, date, time, file;
        // A line needs all seven fields; the first line that does not parse stops the reading, and
        // the rows before it are kept. A file of "-" leaves `recording` empty.
        if (!(words >> rank >> k.score >> date >> time >> k.steps >> k.from >> file)) break;
        if (file != "-") k.recording = data_home + "/arcade/" + game + "/" + file;
        games.push_back(k);
    }
    return games;
}

std::string replay_kept(const std::string& program, const std::vector<Kept>& games) {
    std::string wrong;
    for (const Kept& k : games) {
        if (k.recording.empty()) {
            wrong += "the game of " + std::to_string(k.score) + " has no recording\n";
            continue;
        }
        const auto end = run(program, "", 60s, {"--replay", k.recording, "--fast"});
        // rfind from position 0 tests whether the output starts with that text.
        if (!end || end->status != 0 || end->out.rfind("replay matched ", 0) != 0)
            wrong += k.recording + ": " + (end ? end->out + end->err : "no end within 60 s\n");
    }
    return wrong;
}

}  // namespace xdrive
