// Deadlines for what the scripted player waits on. Most waits give up by
// themselves, but a request to an X server that no longer answers, or a
// process that does not end, would block a test until its CTest timeout,
// which ends it with nothing said. While a `Waiting` lasts, a watchdog
// thread looks at the clock: past its deadline, the watchdog says on stderr
// what was waited for and for how long, and what the programs under test
// were doing (each thread's state and where it sleeps in the kernel), and
// ends the test process with status 1.
#pragma once

#include <chrono>
#include <string>

namespace xdrive {

// Every deadline stays well below the end-to-end tests' CTest timeout.
class Waiting {
public:
    Waiting(std::string what, std::chrono::milliseconds limit);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    unsigned long id_;
};

// The processes under test, whose state the watchdog tells when it fires.
void watch_process(int pid, const std::string& name);
void forget_process(int pid);

}  // namespace xdrive
