// A game written into a file as it goes: what a signal leaves of it, and
// the pictures' digests.
#include "recording.h"
#include "replay.h"

#include "headless.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A signal in the middle of a run of steps that read the player as before
// (snake's between two of its pictures), or right after a step that read it
// anew, finishes the file with every step played: the steps not written
// yet, then the last line. Steps are taken in a child, which the signal
// ends.
TEST(Recording, ASignalBetweenPicturesKeepsEveryStepPlayed) {
    char folder[] = "/tmp/recording-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/signalled.rec";
    const struct {
        int signal_number, steps;
        const char* ending;
    } cases[] = {
        {SIGTERM, 12, "step 4 101 200 1 -\nstep 5-15\nend\n"},  // one that reads anew, then a run of eleven
        {SIGINT, 12, "step 4 101 200 1 -\nstep 5-15\nend\n"},
        {SIGHUP, 12, "step 4 101 200 1 -\nstep 5-15\nend\n"},
        {SIGTERM, 1, "step 4 101 200 1 -\nend\n"},  // the one that reads anew alone
    };
    for (const auto& c : cases) {
        const int signal_number = c.signal_number;
        SCOPED_TRACE(signal_number);
        SCOPED_TRACE(c.steps);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            headless::start(32);
            headless::set_mouse(100, 200);
            recording::Play play("snake");
            play.writer().record_into(file);
            const recording::Playing playing(play);
            recording::look();
            recording::picture(screen);
            for (int i = 0; i < 3; ++i) recording::step();
            recording::picture(screen);
            headless::set_mouse(101, 200, 1);
            for (int i = 0; i < c.steps; ++i) recording::step();
            raise(signal_number);
            _exit(4);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal_number);
        const std::string text = read_all(file);
        const std::string ending = c.ending;
        ASSERT_GE(text.size(), ending.size()) << text;
        EXPECT_EQ(text.substr(text.size() - ending.size()), ending) << text;
    }
    std::filesystem::remove_all(folder);
}

// A picture's digest made of its rows, as the format says: each row's XXH3
// of 128 bits, in its canonical bytes, then XXH3 of 64 bits of them all.
// Kept from one picture to the next, with only the rows that changed read
// again, it comes out as the digest of the picture made afresh: frames of
// random boxes at 16 and 32 bits, each told which rows it changed.
// A recording may be as large as its limits and no larger: lines of up to
// 1,000 characters, a file of up to 64 MiB.
TEST(Replay, ReadsUpToItsLimitsAndRefusesPastThem) {
    const std::string header = record_file::header("rush", std::nullopt, 32);
    // "step 1" made `length` characters long with spaces.
    const auto step_line = [](int step, std::size_t length) {
        std::string line = "step " + std::to_string(step);
        line.resize(length, ' ');
        return line + "\n";
    };
    const auto refusal = [](const std::variant<replay::Replay, std::string>& read) {
        const std::string* why = std::get_if<std::string>(&read);
        return why ? *why : "";
    };
    EXPECT_EQ(refusal(replay::Replay::read_text("rush", header + step_line(1, 1000) + "end\n", "r", {})), "");
    EXPECT_EQ(refusal(replay::Replay::read_text("rush", header + step_line(1, 1001) + "end\n", "r", {})),
              "rush: cannot replay r: line 6 is longer than 1000 characters\n");

    char folder[] = "/tmp/replay-test-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/large.rec";
    // Steps of whole lines, and a last line cut short that fills the file to
    // `size` bytes.
    const auto write = [&](std::size_t size) {
        std::ofstream out(file, std::ios::binary);
        out << header;
        std::size_t written = header.size();
        for (int step = 1; written + 1000 < size; ++step, written += 1000) out << step_line(step, 999);
        out << std::string(size - written, 'x');
    };
    write(64 << 20);
    EXPECT_EQ(refusal(replay::Replay::read_file("rush", file, {})), "");
    write((64 << 20) + 1);
    EXPECT_EQ(refusal(replay::Replay::read_file("rush", file, {})),
              "rush: cannot replay " + file + ": it is larger than a recording can be (64 MiB)\n");
    std::filesystem::remove_all(folder);
}

TEST(Digests, OfRowsReadAgainWhereTheyChangedAreThoseOfThePictureAfresh) {
    headless::install();
    for (const int depth : {16, 32}) {
        SCOPED_TRACE(depth);
        BITMAP* b = create_bitmap_ex(depth, 640, 480);
        ASSERT_NE(b, nullptr);
        clear_to_color(b, makecol_depth(depth, 0, 0, 0));
        std::vector<XXH128_hash_t> kept;
        std::uint64_t before = 0;
        unsigned state = 12345;
        const auto next = [&](int below) {
            state = state * 1103515245u + 12345u;
            return static_cast<int>((state >> 8) % static_cast<unsigned>(below));
        };
        for (int frame = 0; frame < 200; ++frame) {
            std::vector<unsigned char> changed(480, 0);
            for (int n = next(4); n > 0; --n) {
                const int x = next(640), y = next(480), w = 1 + next(60), h = 1 + next(60);
                rectfill(b, x, y, x + w - 1, y + h - 1, makecol_depth(depth, next(256), next(256), next(256)));
                for (int r = y; r < std::min(y + h, 480); ++r) changed[r] = 1;
            }
            const std::uint64_t kept_digest =
                recording::digest_of_rows(b, kept, frame == 0 ? std::vector<unsigned char>{} : changed);
            const std::uint64_t afresh = recording::digest(b, record_file::Digests::rows);
            ASSERT_EQ(kept_digest, afresh) << "frame " << frame;
            if (std::count(changed.begin(), changed.end(), 1) > 0) {
                EXPECT_NE(afresh, before) << "frame " << frame;
            }
            before = afresh;
        }
        destroy_bitmap(b);
    }
    // Greys at 32 bits, whose bytes are the same in any order of red, green
    // and blue (the library's with no display is not the usual one).
    BITMAP* b = create_bitmap_ex(32, 640, 480);
    ASSERT_NE(b, nullptr);
    for (int y = 0; y < 480; ++y) hline(b, 0, y, 639, makecol_depth(32, y / 2, y / 2, y / 2));
    rectfill(b, 100, 50, 300, 60, makecol_depth(32, 200, 200, 200));
    std::vector<XXH128_canonical_t> rows(480);
    for (int y = 0; y < 480; ++y) XXH128_canonicalFromHash(&rows[y], XXH3_128bits(b->line[y], 640 * 4));
    EXPECT_EQ(recording::digest(b, record_file::Digests::rows), XXH3_64bits(rows.data(), sizeof rows[0] * 480));
    EXPECT_EQ(recording::digest(b, record_file::Digests::whole), XXH3_64bits(b->line[0], 640 * 4 * 480));
    destroy_bitmap(b);
}

// The window takes a recording's fingerprints of the rows for its own
// where the picture lies in the usual layout: they must then be those of
// the rows as they lie, and the layout another, they are not.
TEST(Digests, RowsInTheUsualLayoutAreFingerprintsOfTheRowsAsTheyLie) {
    headless::install();
    const int r0 = _rgb_r_shift_32, g0 = _rgb_g_shift_32, b0 = _rgb_b_shift_32;
    struct Layout {
        int r, g, b;
        bool usual;
    };
    for (const Layout& l : {Layout{16, 8, 0, true}, Layout{0, 8, 16, false}}) {
        SCOPED_TRACE(l.r);
        _rgb_r_shift_32 = l.r;
        _rgb_g_shift_32 = l.g;
        _rgb_b_shift_32 = l.b;
        EXPECT_EQ(recording::in_usual_layout(32), l.usual);
        BITMAP* b = create_bitmap_ex(32, 640, 480);
        ASSERT_NE(b, nullptr);
        for (int y = 0; y < 480; ++y) hline(b, 0, y, 639, makecol_depth(32, y / 2, 255 - y / 2, 250));
        std::vector<XXH128_hash_t> rows;
        recording::digest_of_rows(b, rows, {});
        ASSERT_EQ(rows.size(), 480u);
        int as_they_lie = 0;
        for (int y = 0; y < 480; ++y) as_they_lie += XXH128_isEqual(rows[y], XXH3_128bits(b->line[y], 640 * 4));
        EXPECT_EQ(as_they_lie, l.usual ? 480 : 0);
        destroy_bitmap(b);
    }
    _rgb_r_shift_32 = r0;
    _rgb_g_shift_32 = g0;
    _rgb_b_shift_32 = b0;
}

}  // namespace
