/*
 * Keeps a registry of open waits and watched processes under one mutex. A detached thread checks
 * the registry every 200 ms. A Waiting adds its entry on construction and removes it on
 * destruction. When any entry is past its deadline, the thread reports every open wait and every
 * watched process's threads, then ends the process at once.
 */
#include "watchdog.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

namespace xdrive {

namespace {

using Clock = std::chrono::steady_clock;

// since is when the wait began, and deadline is since plus its limit.
struct Entry {
    std::string what;
    Clock::time_point since, deadline;
};

struct State {
    std::mutex mutex;
    // Ids only grow, so the waits map lists waits in the order they began.
    unsigned long next_id = 0;
    std::map<unsigned long, Entry> waits;
    std::map<int, std::string> processes;
};

// Never destroyed: the watchdog thread may look at it while the process
// ends.
State& state() {
    static State* s = new State;
    return *s;
}

std::string first_line(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Each thread of the process: its name, its state, and where it sleeps in
// the kernel.
std::string threads_of(int pid) {
    std::ostringstream out;
    std::error_code error;
    // The error code turns a process that has already gone into an empty list instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        const std::string stat = first_line(task.path() / "stat");
        // The command name in stat can hold spaces or parentheses, so the state letter is read two
        // characters after the last ')'. It is '?' when the line is too short.
        const auto end = stat.rfind(')');
        const char state = end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
        out << "    thread " << task.path().filename().string() << " (" << first_line(task.path() / "comm")
            << "): state " << state << ", in " << first_line(task.path() / "wchan") << "\n";
    }
    return out.str();
}

// Runs with the mutex still held and never returns, so no wait can change while the report is
// written.
[[noreturn]] void fire(unsigned long late_id, const std::map<unsigned long, Entry>& waits,
                       const std::map<int, std::string>& processes) {
    const Entry& late = waits.at(late_id);
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::ostringstream out;
    out << "xdrive: gave up after " << seconds(Clock::now() - late.since) << " s: " << late.what << "\n";
    for (const auto& [id, w] : waits)
        if (id != late_id) out << "  within: " << w.what << ", for " << seconds(Clock::now() - w.since) << " s\n";
    for (const auto& [pid, name] : processes) out << "  " << name << " (process " << pid << "):\n" << threads_of(pid);
    const std::string text = out.str();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    std::fflush(stdout);
    // Whatever it started ends with it (they die with their parent).
    std::_Exit(1);
}

void watch() {
    for (;;) {
        // Deadlines are checked at this resolution, so a wait can run up to about 200 ms past its
        // limit before the watchdog fires.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        State& s = state();
        std::lock_guard<std::mutex> hold(s.mutex);
        const auto now = Clock::now();
        // The first late wait in id order is the one reported.
        for (const auto& [id, w] : s.waits)
            if (now > w.deadline) fire(id, s.waits, s.processes);
    }
}

void start_watchdog() {
    static std::once_flag started;
    // The first Waiting starts the thread. It is detached and never joined.
    std::call_once(started, [] { std::thread(watch).detach(); });
}

}  // namespace

Waiting::Waiting(std::string what, std::chrono::milliseconds limit) {
    start_watchdog();
    State& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    id_ = s.next_id++;
    const auto now = Clock::now();
    s.waits[id_] = {std::move(what), now, now + limit};
}

Waiting::~Waiting() {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Erasing the entry before the deadline is what keeps the watchdog from firing for this wait.
    s.waits.erase(id_);
}

void watch_process(int pid, const std::string& name) {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    // Registering a pid again replaces its name.
    s.processes[pid] = name;
}

void forget_process(int pid) {
    State& s = state();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.processes.erase(pid);
}

}  // namespace xdrive
