// Every program as a desktop program: what it says when it cannot start,
// how a signal ends it whatever it is doing, what it does when its display
// goes away (on a bare X server, and in a Wayland session), and the name and
// class of its window.
#include "programs.h"
#include "views.h"
#include "xdrive.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>

namespace {

using namespace xdrive;

std::string program_name(const ::testing::TestParamInfo<Program>& info) { return info.param.name; }

// Start-up failures: one line on stderr naming the cause, and status 1.

struct Failure {
    const char* name;
    std::function<std::string(const std::string& display)> line;  // what the program says, given DISPLAY
    int depth;     // of a virtual display to start on; 0 for none
    bool unset;    // DISPLAY unset (otherwise a display no server answers)
    bool silent = false;  // a display that takes connections and never answers
};

// An X display whose server takes every connection and never says a word,
// as one that hangs on its way up.
class SilentDisplay {
public:
    SilentDisplay() : name_(unused_display()), path_("/tmp/.X11-unix/X" + name_.substr(1)) {
        std::filesystem::create_directories("/tmp/.X11-unix");
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen on " + path_);
    }
    ~SilentDisplay() {
        close(fd_);
        std::filesystem::remove(path_);
    }
    SilentDisplay(const SilentDisplay&) = delete;
    SilentDisplay& operator=(const SilentDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string name_, path_;
    int fd_ = -1;  // connections wait in its backlog, taken and never answered
};
void PrintTo(const Failure& f, std::ostream* out) { *out << f.name; }

const Failure failures[] = {
    {"NoDisplay", [](const std::string&) { return "cannot open a window: DISPLAY is not set"; }, 0, true},
    {"UnreachableDisplay", [](const std::string& d) { return "cannot open display '" + d + "'"; }, 0, false},
    {"EightBitDisplay",
     [](const std::string& d) {
         return "cannot show its colours on display '" + d +
                "': the display has 8 bits a pixel, and the game needs 15 or more";
     },
     8, false},
    {"SilentDisplay",
     [](const std::string& d) { return "cannot open a window: display '" + d + "' did not answer within 15 s"; }, 0,
     false, true},
};

class StartUp : public ::testing::TestWithParam<std::tuple<Program, Failure>> {};

TEST_P(StartUp, SaysWhatFailedInOneLineAndExitsWith1) {
    const auto& [program, failure] = GetParam();
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<SilentDisplay> silent;
    std::string name;
    if (failure.silent) {
        silent = std::make_unique<SilentDisplay>();
        name = silent->name();
    } else if (failure.depth) {
        display = std::make_unique<VirtualDisplay>(failure.depth);
        name = display->name();
    } else if (!failure.unset) {
        name = unused_display();
    }
    auto end = run(program.path, name, 30s);
    ASSERT_TRUE(end) << program.name << " did not end";
    EXPECT_EQ(end->signal, 0);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->err, std::string(program.name) + ": " + failure.line(name) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, StartUp, ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(failures)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// The window: titled with the game's name whatever the program file is
// called, and of the game's own class, which its menu entry names.

class Window : public ::testing::TestWithParam<Program> {};

TEST_P(Window, HasTheGamesTitleAndClass) {
    Game game(GetParam().path);
    ASSERT_TRUE(game.wait_window());
    const std::string name = GetParam().name;
    EXPECT_EQ(game.window_title(), name);
    EXPECT_EQ(game.window_class(), "arcade-" + name + "/arcade-" + name);
}

// A program that crashes never ends silently: one line on stderr says by
// which signal, and it ends by that signal as it would have.
TEST_P(Window, ACrashSaysSoInOneLine) {
    Game game(GetParam().path);
    ASSERT_TRUE(game.wait_window());
    game.signal(SIGSEGV);
    const auto end = game.wait_exit(10s);
    ASSERT_TRUE(end) << "it did not end";
    EXPECT_EQ(end->signal, SIGSEGV);
    EXPECT_EQ(end->err, std::string(GetParam().name) + ": crashed: SIGSEGV (Segmentation fault)\n");
}

INSTANTIATE_TEST_SUITE_P(Programs, Window, ::testing::ValuesIn(programs), program_name);

// Signals: SIGINT, SIGTERM and SIGHUP end a program at once, whatever it is
// doing: starting, in play, on its last screen. It ends by that signal, with
// no core and no hang, and its window is gone.

// Where a program runs: a bare X server of its own, or a Wayland session,
// where it runs through XWayland and the display that goes away is
// XWayland's.
struct Where {
    const char* name;
    std::function<std::shared_ptr<VirtualDisplay>()> make;
    // Whether a program ended while it started leaves the session unfit for
    // the next one, which then gets a session of its own. weston (10 and 14
    // alike) does not show the window of the program that starts next: its
    // frame is never mapped, though the program runs and draws (about once
    // in a hundred fresh sessions of xdrive_stress killed-start), while a
    // third program's window shows again. A fault of the compositor's, which
    // these tests are not about.
    bool spoilt_by_a_killed_start;
};
void PrintTo(const Where& w, std::ostream* out) { *out << w.name; }
const Where wheres[] = {
    {"X", [] { return std::make_shared<VirtualDisplay>(); }, false},
    {"Wayland", [] { return std::make_shared<Desktop>(Session::wayland); }, true},
};

class Signals : public ::testing::TestWithParam<std::tuple<Program, int, Where>> {};

TEST_P(Signals, EndTheProgramAtOnceAtAnyMoment) {
    const auto& [program, number, where] = GetParam();
    constexpr int deliveries = 8;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto display = where.make();
    const auto last_screen = views::to_last_screen.find(program.name);

    for (int i = 0; i < deliveries; ++i) {
        if (i % 4 == 1 && where.spoilt_by_a_killed_start) display = where.make();
        Game game(program.path, display);
        std::string moment;
        if (i % 4 == 0) {
            moment = "while starting";
            pause(Millis(std::uniform_int_distribution(0, 300)(random)));
        } else {
            ASSERT_TRUE(game.wait_window());
            moment = "in play";
            if (i % 4 == 3 && last_screen != views::to_last_screen.end()) {
                ASSERT_TRUE(last_screen->second(game)) << "did not reach its last screen";
                moment = "on its last screen";
            }
            pause(Millis(std::uniform_int_distribution(0, 1500)(random)));
        }
        SCOPED_TRACE(std::string(strsignal(number)) + " " + moment + ", delivery " + std::to_string(i));
        game.signal(number);
        auto end = game.wait_exit(1s);
        ASSERT_TRUE(end) << "still running a second after the signal";
        EXPECT_TRUE(end->signal == number || end->status == 128 + number)
            << "status " << end->status << ", signal " << end->signal << "; stderr: " << end->err;
        EXPECT_FALSE(end->core);
        EXPECT_FALSE(game.window_shown());
        // Once its window has shown, its shared picture goes with it.
        if (i % 4 != 0) {
            EXPECT_EQ(game.shared_memory_left(), 0) << "shared-memory segments left behind";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Signals,
                         ::testing::Combine(::testing::ValuesIn(programs), ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                                            ::testing::ValuesIn(wheres)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    sigabbrev_np(std::get<1>(info.param)) + "_" + std::get<2>(info.param).name;
                         });

// A display that goes away: the program ends with one line saying so, and
// status 1.

class LostDisplay : public ::testing::TestWithParam<std::tuple<Program, Where>> {};

TEST_P(LostDisplay, EndsTheProgramWithOneLine) {
    const auto& [program, where] = GetParam();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("random seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int i = 0; i < 3; ++i) {
        Game game(program.path, where.make());
        ASSERT_TRUE(game.wait_window());
        const std::string name = game.display().name();
        pause(Millis(std::uniform_int_distribution(0, 1500)(random)));
        if (!game.lose_display()) GTEST_SKIP() << "the display is not the harness's own";
        auto end = game.wait_exit(5s);
        ASSERT_TRUE(end) << "still running after its display went away";
        EXPECT_EQ(end->signal, 0);
        EXPECT_EQ(end->status, 1);
        EXPECT_EQ(end->err, std::string(program.name) + ": lost the connection to display '" + name + "'\n");
        EXPECT_EQ(game.shared_memory_left(), 0) << "shared-memory segments left behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, LostDisplay, ::testing::Combine(::testing::ValuesIn(programs), ::testing::ValuesIn(wheres)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace
