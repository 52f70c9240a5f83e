// What the scheduler counts of a running process, from /proc: the time
// that its threads ran, and how often they were switched out.
#pragma once

#include "xdrive.h"

#include <filesystem>
#include <sstream>
#include <string>

namespace proc {

// Seconds that every thread of a process has run on a processor.
inline double ran(int pid) {
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream stat(xdrive::read_file(task.path() / "schedstat"));
        double nanoseconds = 0;
        if (stat >> nanoseconds) total += nanoseconds / 1e9;
    }
    return total;
}

// How often every thread of a process has been switched out: each time it
// went to sleep or was taken off the processor. As many times it woke.
inline long switches(int pid) {
    long total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::istringstream status(xdrive::read_file(task.path() / "status"));
        for (std::string line; std::getline(status, line);) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            const std::string key = line.substr(0, colon);
            if (key == "voluntary_ctxt_switches" || key == "nonvoluntary_ctxt_switches")
                total += std::stol(line.substr(colon + 1));
        }
    }
    return total;
}

}  // namespace proc
