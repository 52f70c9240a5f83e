// Every program, started with no display: the library cannot start, and the
// program says so in one line on stderr and exits with status 1 instead of
// going on into a crash.
#include "xdrive.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct Program {
    const char* name;
    const char* path;
};
void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }

const Program programs[] = {
#include "programs.inc"
};

class NoDisplay : public ::testing::TestWithParam<Program> {};

TEST_P(NoDisplay, ProgramSaysWhatFailedInOneLineAndExitsWith1) {
    const Program& p = GetParam();
    auto end = xdrive::run(p.path, "", xdrive::Millis(20000));
    ASSERT_TRUE(end) << p.name << " did not end";
    EXPECT_EQ(end->signal, 0);
    EXPECT_EQ(end->status, 1);
    EXPECT_EQ(end->err.rfind(std::string(p.name) + ": cannot start Allegro: ", 0), 0u) << end->err;
    EXPECT_EQ(end->err.find('\n'), end->err.size() - 1) << "one line: " << end->err;
}

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplay, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
