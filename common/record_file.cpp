/*
 * Writes and reads recordings as text: a five-line header (magic word with format version, game,
 * digest method, seed, depth) and then one event a line, namely steps with or without the player's
 * input, input with a wait in milliseconds, a picture digest, and end. Most writers build their
 * line as a std::string; run_line writes into the caller's buffer without allocating, for use in a
 * signal handler. read checks the header against the game it is given, then folds the lines into
 * Events, and stops at the first line that does not fit by throwing a Refusal with that line's
 * number and reason.
 */
#include "record_file.h"

#include "files.h"
#include "settings.h"

#include <cstdio>
#include <cstring>

namespace record_file {

namespace {

const char* const magic = "arcade-recording";
// The "digest" line of each way of making the digests (Digests).
const char* const digest_names[] = {"XXH3_64bits libxxhash", "XXH3_64bits rows XXH3_128bits libxxhash"};

// Only the escape bit is written; any other key bits come out as "-".
std::string keys_text(int keys) { return keys & key_escape ? "esc" : "-"; }

std::string input_text(const Input& in) {
    return std::to_string(in.x) + " " + std::to_string(in.y) + " " + std::to_string(in.buttons) + " " +
           keys_text(in.keys);
}

// In a signal handler: a number into `at`, no allocation.
char* put_number(char* at, int n) {
    // Digits are gathered lowest first and then copied out in reverse: 305 becomes '5','0','3' and
    // is written as "305". The do-while writes "0" for zero.
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && count < 11);
    while (count > 0) *at++ = digits[--count];
    return at;
}

using files::number;
using files::words;

// The player from four words; the reason where they do not read.
std::string read_input(const std::vector<std::string_view>& w, std::size_t from, Input& in) {
    // Buttons go up to 7, three bits. The four words are only the x, y, buttons and key fields;
    // the caller has already checked the word count.
    if (!number(w[from], in.x) || !number(w[from + 1], in.y) || !number(w[from + 2], in.buttons) ||
        in.buttons > 7)
        return "does not read";
    if (w[from + 3] == "esc")
        in.keys = key_escape;
    else if (w[from + 3] == "-")
        in.keys = 0;
    else
        return "does not read";
    if (in.x >= 640 || in.y >= 480)
        return "has the pointer at (" + std::string(w[from]) + ", " + std::string(w[from + 1]) +
               "), outside the 640x480 picture";
    // An empty reason means the input read; callers test for empty().
    return "";
}

}  // namespace

std::string header(const std::string& game, std::optional<unsigned> seed, int depth) {
    // A new recording always carries the current format_version and the rows digest name, whatever
    // version read() may still accept.
    return std::string(magic) + " " + std::to_string(format_version) + "\n" + "game " + game + "\n" + "digest " +
           digest_names[static_cast<int>(Digests::rows)] + "\n" + "seed " + (seed ? std::to_string(*seed) : "none") + "\n" + "depth " +
           std::to_string(depth) + "\n";
}

std::string step_line(int step, const Input& in) { return "step " + std::to_string(step) + " " + input_text(in) + "\n"; }

std::string input_line(const Input& in, long long waited_ms) {
    return "input " + input_text(in) + " " + std::to_string(waited_ms) + "\n";
}

// Writes "step N" or "step N-M" and a newline, with no terminating null; first 4 and last 9 give
// "step 4-9\n" and return 9. The buffer must hold 5 + 11 + 1 + 11 + 1 characters.
std::size_t run_line(char* line, int first, int last) {
    char* at = line;
    std::memcpy(at, "step ", 5);
    at = put_number(at + 5, first);
    if (last != first) {
        *at++ = '-';
        at = put_number(at, last);
    }
    *at++ = '\n';
    return static_cast<std::size_t>(at - line);
}

std::string picture_line(int step, std::uint64_t digest) {
    return "picture " + std::to_string(step) + " " + hex(digest) + "\n";
}

// Sixteen lowercase hex digits, zero-padded: exactly the form that read() requires of a picture
// line.
std::string hex(std::uint64_t d) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(d));
    return text;
}

using files::number;
using files::words;


// Reads a recording, whole lines of it: a last line cut in half is the cut.
// What it holds stays within a bounded multiple of the text: a run of steps
// that reads the player as before joins the steps before it.
Read read(std::string_view text, const std::string& game) {
    Read r;
    // refuse always throws, so nothing after a call to it runs for that line.
    auto refuse = [](int line, const std::string& what) { throw Refusal{line, what}; };
    std::size_t at = 0;
    int line = 0;
    // The next whole line, none at the end or where the last is cut in half.
    auto next_line = [&]() -> std::optional<std::string_view> {
        // Text after the last newline is never returned; with no end line before it, the recording
        // reads as cut.
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view whole = text.substr(at, end - at);
        at = end + 1;
        ++line;
        if (whole.size() > max_line_length)
            refuse(line, "is longer than " + std::to_string(max_line_length) + " characters");
        return whole;
    };
    std::vector<std::string_view> lines;  // the header's
    // At most five lines are taken for the header; fewer when the text ends first.
    for (std::optional<std::string_view> l; lines.size() < 5 && (l = next_line());) lines.push_back(*l);
    auto header = [&](std::size_t i, const char* key) -> std::string {
        if (lines.size() <= i) refuse(static_cast<int>(i + 1), "is missing: the file ends within its header");
        const auto w = words(lines[i]);
        if (w.size() < 2 || w[0] != key) refuse(static_cast<int>(i + 1), std::string("is not its '") + key + "' line");
        // The value is everything after the key and one separator character: "seed 42" gives "42".
        return std::string(lines[i].substr(lines[i].find(key) + std::strlen(key) + 1));
    };
    {
        const auto w = lines.empty() ? std::vector<std::string_view>{} : words(lines[0]);
        int version = 0;
        if (w.size() != 2 || w[0] != magic || !number(w[1], version) || version < 1)
            refuse(1, "is not the first line of a recording of these games");
        if (version > format_version)
            refuse(1, "is of format version " + std::string(w[1]) + ", newer than this program reads (" +
                          std::to_string(format_version) + ")");
        // Version 1 files carry whole-picture digests and later versions row digests, so the
        // expected digest line depends on the version.
        r.digests = version == 1 ? Digests::whole : Digests::rows;
    }
    if (const std::string g = header(1, "game"); g != game)
        refuse(2, "is a recording of " + settings::printable(g) + ", not of " + game);
    const char* const digest_name = digest_names[static_cast<int>(r.digests)];
    if (const std::string d = header(2, "digest"); d != digest_name)
        refuse(3, "has its digests made by '" + settings::printable(d) + "', not by " + digest_name);
    if (const std::string s = header(3, "seed"); s != "none") {
        // At most ten digits keeps stoull from overflowing; "4294967296" still has ten digits, but
        // it exceeds 32 bits and is refused.
        if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(s) > 0xffffffffULL)
            refuse(4, "does not read");
        r.seed = static_cast<unsigned>(std::stoull(s));
        r.seeded = true;
    }
    {
        int depth = 0;
        const std::string d = header(4, "depth");
        if (!number(d, depth) || (depth != 15 && depth != 16 && depth != 24 && depth != 32))
            refuse(5, "does not read");
        r.depth = depth;
    }
    bool ended = false;
    while (const auto this_line = next_line()) {
        const auto w = words(*this_line);
        if (w.empty()) refuse(line, "is empty");
        if (ended) refuse(line, "comes after the recording's end");
        Event e;
        e.line = line;
        // A step line is either "step" with a number or range (2 words), or "step" with one number
        // and the player's four fields (6 words).
        if (w[0] == "step" && (w.size() == 2 || w.size() == 6)) {
            int first = 0, last = 0;
            const auto dash = w[1].find('-');
            if (dash == std::string_view::npos ? !number(w[1], first)
                                               : !number(w[1].substr(0, dash), first) ||
                                                     !number(w[1].substr(dash + 1), last))
                refuse(line, "does not read");
            if (dash == std::string_view::npos) last = first;
            // Step numbering must continue without gaps: with 7 steps read, "step 8-12" is
            // accepted and brings the total to 12, while "step 9" is refused.
            if (first != r.total_steps + 1 || last < first)
                refuse(line, "has step " + std::string(w[1]) + " where step " + std::to_string(r.total_steps + 1) +
                                 " comes next");
            if (w.size() == 6) {
                // A range of steps cannot carry input.
                if (dash != std::string_view::npos) refuse(line, "does not read");
                if (const std::string why = read_input(w, 2, e.in); !why.empty()) refuse(line, why);
                e.has_input = true;
            }
            r.total_steps = last;
            // Steps without input are added onto the previous event when that event is steps,
            // whether or not it has input: "step 3" followed by "step 4-6" makes one event with a
            // count of 4. This keeps the number of events bounded by the lines that carry
            // something new.
            if (!e.has_input && !r.events.empty() && r.events.back().kind == Event::steps) {
                r.events.back().count += last - first + 1;
                continue;
            }
            e.kind = Event::steps;
            e.count = last - first + 1;
        } else if (w[0] == "input" && w.size() == 6) {
            if (const std::string why = read_input(w, 1, e.in); !why.empty()) refuse(line, why);
            if (!number(w[5], e.wait_ms)) refuse(line, "does not read");
            e.kind = Event::input;
        } else if (w[0] == "picture" && w.size() == 3) {
            int at_step = 0;
            if (!number(w[1], at_step) || w[2].size() != 16 ||
                w[2].find_first_not_of("0123456789abcdef") != std::string_view::npos)
                refuse(line, "does not read");
            // A picture belongs to the step the recording has reached, so it must name exactly the
            // current total.
            if (at_step != r.total_steps)
                refuse(line, "has a picture at step " + std::string(w[1]) +
                                 " where the recording stands at step " + std::to_string(r.total_steps));
            e.kind = Event::picture;
            // Sixteen hex digits always fit in 64 bits, so this conversion cannot overflow.
            e.digest = std::stoull(std::string(w[2]), nullptr, 16);
        } else if (w[0] == "end" && w.size() == 1) {
            e.kind = Event::end;
            ended = true;
        } else {
            refuse(line, "does not read");
        }
        r.events.push_back(e);
    }
    // A recording is cut whenever no end line was read, including when its last line is only half
    // there.
    r.cut = !ended;
    return r;
}

}  // namespace record_file
