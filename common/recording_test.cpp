// A game written into a file as it goes: what a signal leaves of it.
#include "recording.h"

#include "headless.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A signal in the middle of a run of steps that read the player as before
// (snake's between two of its pictures) finishes the file with every step
// played: the run that was not written yet, then the last line. Steps are
// taken in a child, which the signal ends.
TEST(Recording, ASignalInARunOfStepsKeepsEveryStepPlayed) {
    char folder[] = "/tmp/recording-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/signalled.rec";
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            headless::start(32);
            headless::set_mouse(100, 200);
            settings::Command command;
            command.record = file;
            if (recording::prepare("snake", command) >= 0) _exit(3);
            recording::look();
            recording::picture(screen);
            for (int i = 0; i < 3; ++i) recording::step();
            recording::picture(screen);
            headless::set_mouse(101, 200, 1);
            for (int i = 0; i < 12; ++i) recording::step();  // one that reads anew, then a run of eleven
            raise(signal_number);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        const std::string text = read_all(file);
        const std::string ending = "step 4 101 200 1 -\nstep 5-15\nend\n";
        ASSERT_GE(text.size(), ending.size()) << text;
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
