// The file of a recorded game, as text: its lines written and read, and
// nothing else (the recording and the replay themselves: recording.h). A
// file is a header of five lines, then a line for each step that read the
// player otherwise than the one before (a run of steps that read it alike
// as one line), each input read outside a step, each picture's digest, and
// "end". The README says it in full. Compiled into each program on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace record_file {

// What the game reads from the player.
struct Input {
    int x = 0, y = 0;  // the pointer, in the game's pixels
    int buttons = 0;   // as mouse_b: 1 the left button, 2 the right, 4 the middle
    int keys = 0;      // the keys held that the game acts on (key_escape)
    bool operator==(const Input&) const = default;
};
constexpr int key_escape = 1;

// The version of the format that this program writes, and the newest that
// it reads: version 1 differs in how its pictures' digests are made alone.
constexpr int format_version = 2;

// How a file's pictures' digests are made, as its "digest" line says.
enum class Digests {
    whole,  // version 1: XXH3, 64 bits, of the whole picture
    rows,   // version 2: XXH3, 64 bits, of the rows' own XXH3 of 128 bits
};

// What a file to replay may be, so that any file is read in bounded memory:
// at most 64 MiB (about seven hours of chase, which writes the most), in
// lines of at most 1,000 characters. A larger one is refused.
constexpr std::size_t max_file_bytes = 64 << 20;
constexpr std::size_t max_line_length = 1000;

// --- Writing: each line whole, with its newline.

// The header, of the game `game`, its seed where it has one, drawn at
// colour depth `depth`.
std::string header(const std::string& game, std::optional<unsigned> seed, int depth);
// Step `step`, reading `in`.
std::string step_line(int step, const Input& in);
// Input read outside a step, `waited_ms` after what came before it.
std::string input_line(const Input& in, long long waited_ms);
// The steps `first` to `last`, reading the player as the step before them:
// into `line` (40 characters are enough), with no allocation, for a signal
// handler; its length.
std::size_t run_line(char* line, int first, int last);
// The digest of the picture shown at step `step`.
std::string picture_line(int step, std::uint64_t digest);
// The last line.
constexpr const char* end_line = "end\n";
// A digest as the file writes it: 16 hexadecimal digits.
std::string hex(std::uint64_t digest);

// --- Reading.

// What comes, in order.
struct Event {
    enum Kind { steps, input, picture, end } kind = steps;
    int count = 0;           // steps: how many
    bool has_input = false;  // steps: the first one reads a new input
    Input in;
    int wait_ms = 0;         // input: after how long
    std::uint64_t digest = 0;
    int line = 0;
};
// A file read whole.
struct Read {
    Digests digests = Digests::rows;
    unsigned seed = 0;
    bool seeded = false;      // "seed none" where not
    int depth = 32;
    std::vector<Event> events;  // a run of steps that read as before joins the steps before it
    int total_steps = 0;
    bool cut = true;          // no last line: the file was cut
};
// Why a file does not read: its line (from 1) and what is wrong with it.
struct Refusal {
    int line;
    std::string what;
};
// Reads a recording of the game `game`, whole lines of it: a last line cut
// in half is the cut. Throws Refusal where it does not read. What it holds
// stays within a bounded multiple of the text.
Read read(std::string_view text, const std::string& game);

}  // namespace record_file
