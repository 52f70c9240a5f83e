/*
 * Reads the command line, picks how the game is shown and heard for a run, and keeps that choice
 * in a small key=value file between runs. parse turns the arguments into a Command and checks
 * which options go together; for_this_run lays that Command over the Choice that load read from
 * the file named by file_for. from_text takes the file as a whole or refuses it, keeping the
 * defaults. save writes the lines from_text reads. desktop_scale works out a starting scale from
 * the X resources or the scale variables.
 */
#include "settings.h"

#include "files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

namespace settings {

namespace {

// A whole number from 1 to max_scale, written plainly.
std::optional<int> scale_of(const std::string& text) {
    // Only one or two plain digits are taken, with no sign or spaces, so n cannot overflow; "07"
    // reads as 7.
    if (text.empty() || text.size() > 2) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > max_scale) return std::nullopt;
    return n;
}

std::string folder_of(const std::string& path) {
    // The part before the last slash: "a.conf" gives ".", and "/x/y.conf" gives "/x".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// Keeps text the user gave readable and on one line inside a message. Backslash, newline and tab
// get their usual escapes, other control bytes become \x and two hex digits (byte 0x1b gives
// "\x1b"), and every other byte, bytes above 0x7f included, passes through unchanged.
std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Cast to unsigned so that bytes above 0x7f compare as large values and are not taken for
        // control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            const char digits[] = "0123456789abcdef";
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

// Arguments are read in order, and the loop stops at the first error, which is the only one
// reported. For options given twice, the later one wins: --fullscreen and --window set the same
// field. The checks after the loop, on how the options go together, run only when every argument
// read.
Command parse(int argc, const char* const* argv) {
    Command c;
    bool from_given = false;
    for (int i = 1; i < argc && c.error.empty(); ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            c.help = true;
        } else if (arg == "--fullscreen") {
            c.fullscreen = true;
        } else if (arg == "--window") {
            c.fullscreen = false;
        } else if (arg == "--scale" || arg.rfind("--scale=", 0) == 0) {
            std::string value;
            if (arg == "--scale") {
                if (i + 1 >= argc) {
                    c.error = "--scale needs a number from 1 to " + std::to_string(max_scale);
                    break;
                }
                // The next argument is taken as the value whatever it is, so "--scale --mute"
                // fails with "not '--mute'" instead of reading --mute.
                value = argv[++i];
            } else {
                // Eight characters is "--scale=", so "--scale=" alone gives an empty value, which
                // scale_of refuses.
                value = arg.substr(8);
            }
            c.scale = scale_of(value);
            if (!c.scale)
                c.error = "--scale takes a whole number from 1 to " + std::to_string(max_scale) + ", not '" +
                          printable(value) + "'";
        } else if (arg == "--mute") {
            c.mute = true;
        } else if (arg == "--fast") {
            c.fast = true;
        } else if (arg == "--scores") {
            c.scores = true;
        } else if (arg == "--best") {
            c.best = true;
        } else if (arg == "--from" || arg.rfind("--from=", 0) == 0) {
            std::string value;
            // "--from" is six characters, so anything longer is "--from=..." and the value starts
            // after the '='. With no value and no argument after it, the empty text goes to
            // files::number.
            if (arg.size() > 6) {
                value = arg.substr(7);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            int step = 0;
            if (!files::number(value, step) || step < 1) {
                c.error = "--from takes the step to show the replay from, a whole number from 1, not '" +
                          printable(value) + "'";
                break;
            }
            c.from = step;
            from_given = true;
        } else if (arg == "--record" || arg == "--replay" || arg.rfind("--record=", 0) == 0 ||
                   arg.rfind("--replay=", 0) == 0) {
            // "--record" and "--replay" are both eight characters, so the first eight name the
            // option, and a value after "=" starts at the ninth.
            const std::string option = arg.substr(0, 8);
            std::string value;
            if (arg.size() > 8) {
                value = arg.substr(9);
            } else if (i + 1 < argc) {
                value = argv[++i];
            }
            // "--record=" with nothing after it, or either option as the last argument, gives an
            // empty value and this error.
            if (value.empty()) {
                c.error = option + " needs a file";
                break;
            }
            (option == "--record" ? c.record : c.replay) = value;
        } else {
            // Setting the error also ends the loop through its condition.
            c.error = "unknown option '" + printable(arg) + "'";
        }
    }
    // Checked in this order, and only the first that fails sets the error. --fast and --from need
    // --replay, --scores rules out --record, --replay and --best, and --best rules out --record
    // and --replay.
    if (c.error.empty() && !c.record.empty() && !c.replay.empty())
        c.error = "--record and --replay do not go together";
    if (c.error.empty() && c.fast && c.replay.empty()) c.error = "--fast goes with --replay";
    if (c.error.empty() && from_given && c.replay.empty()) c.error = "--from goes with --replay";
    if (c.error.empty() && c.scores && (!c.record.empty() || !c.replay.empty() || c.best))
        c.error = "--scores goes with no other option";
    if (c.error.empty() && c.best && (!c.record.empty() || !c.replay.empty()))
        c.error = "--best goes with --scale, --fullscreen or --window alone";
    return c;
}

std::string usage(const std::string& command, const std::string& game) {
    std::ostringstream out;
    // The second and third lines are indented by as many spaces as the command is long, so their
    // options line up under the first line's.
    out << "usage: " << command << " [--scale N] [--fullscreen | --window] [--mute] [--record FILE]\n"
        << "       " << std::string(command.size(), ' ') << " [--replay FILE [--fast] [--from STEP]]\n"
        << "       " << std::string(command.size(), ' ') << " [--scores | --best] [--help]\n"
        << "\n"
        << "  --scale N       a window N times the game's 640x480 (N from 1 to " << max_scale << ")\n"
        << "  --fullscreen    the full screen, the picture as large as it fits\n"
        << "  --window        a window\n"
        << "  --mute          no sound\n"
        << "  --record FILE   plays as always, and writes the game to FILE as it goes\n"
        << "  --replay FILE   plays the recorded game back at its own pace, checking\n"
        << "                  every picture against the recording\n"
        << "  --fast          with --replay: as fast as it goes, with no window\n"
        << "  --from STEP     with --replay: the steps before STEP as fast as they go,\n"
        << "                  unseen but checked, then the rest at the game's pace\n"
        << "  --scores        prints your ten best games and ends\n"
        << "  --best          your ten best games in the window, to watch again: a\n"
        << "                  click on one (or its number key) plays it back\n"
        << "  --help          this, and nothing else\n"
        << "\n"
        << "They hold for this run. In play, F11 or Alt+Enter switches between the\n"
        << "window and the full screen, and Ctrl with + or - makes the window larger\n"
        << "or smaller, and M mutes the sounds or plays them again (in the best\n"
        << "games too); the game remembers that choice for its next start, in\n"
        << "$XDG_CONFIG_HOME/arcade/" << game << ".conf (~/.config/arcade/ where that is unset).\n"
        << "Until then the window opens at the desktop's own scale (Xft.dpi in the X\n"
        << "resources, else GDK_SCALE, else QT_SCALE_FACTOR), as far as it fits.\n"
        << "\n"
        << "Every game played is recorded as it goes; your ten best, with their\n"
        << "recordings, are kept in $XDG_DATA_HOME/arcade/" << game << "/ (~/.local/share/arcade/\n"
        << "where that is unset), and the best to beat is shown in the window's title.\n";
    return out.str();
}

// The remembered choice, with what the command line gave on top. A --scale asks for a window, but
// an explicit --fullscreen or --window is applied after it and wins: "--scale 2 --fullscreen" is
// full screen at scale 2. --mute can only turn sound off; without it the remembered mute holds.
Choice for_this_run(const Choice& remembered, const Command& command) {
    Choice c = remembered;
    if (command.scale) {
        c.scale = *command.scale;
        c.fullscreen = false;
    }
    if (command.fullscreen) c.fullscreen = *command.fullscreen;
    if (command.mute) c.mute = true;
    return c;
}

std::string file_for(const std::string& game) {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // A relative XDG_CONFIG_HOME is passed over for HOME, and a relative HOME gives no file at all
    // (an empty path).
    if (xdg && xdg[0] == '/') {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folder = std::string(home) + "/.config";
    } else {
        return "";
    }
    return folder + "/arcade/" + game + ".conf";
}

// An empty path, or no such file or folder, gives the defaults with no warning. Any other failure
// to read warns and also gives the defaults. *kept, when asked for, is true only when the file
// read and from_text took it with no warning.
Choice load(const std::string& path, std::string& warning, bool* kept) {
    warning.clear();
    if (kept) *kept = false;
    if (path.empty()) return {};
    // What this game writes is a few lines: a file much larger is read no
    // further than that.
    std::string text;
    if (!files::read_bounded(path, max_file_bytes, text)) {
        // errno is the one left by the failed read.
        if (errno == ENOENT || errno == ENOTDIR) return {};  // none kept yet
        warning = "cannot read " + path + " (" + std::strerror(errno) + "); the defaults hold";
        return {};
    }
    const Choice c = from_text(text, path, warning);
    if (kept) *kept = warning.empty();
    return c;
}

namespace {

// A factor as the desktop writes it ("2", "1.5"), where it is one above 0.
std::optional<double> factor_of(std::string text) {
    // Leading spaces and tabs are dropped, and trailing spaces, tabs and a carriage return; text
    // of only blanks is no factor. Then only digits and dots, at most twelve, are let through.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    std::istringstream in(text);
    // The classic locale makes '.' the decimal point whatever the user's locale is.
    in.imbue(std::locale::classic());
    double f = 0;
    // The whole text must be the number: "1.5.2" reads 1.5, stops at the second dot and is
    // refused. Zero is refused by f > 0.
    if (!(in >> f) || !in.eof() || !(f > 0)) return std::nullopt;
    return f;
}

int nearest_scale(double factor) {
    // Rounds half up, then clamps to 1..max_scale: 1.5 gives 2, 1.49 gives 1, and 0.3 gives 1.
    return static_cast<int>(std::clamp(std::floor(factor + 0.5), 1.0, static_cast<double>(max_scale)));
}

}  // namespace

// The first Xft.dpi (or Xft*dpi) line whose value reads wins, with spaces and tabs in the name
// ignored; lines whose value does not read are passed over. The DPI is taken over 96: 144 gives
// 1.5, rounded to 2, and 120 gives 1.25, so 1. With no such line, GDK_SCALE and then
// QT_SCALE_FACTOR are tried in turn, and 1 if none reads.
int desktop_scale(const std::string& resources, const char* gdk_scale, const char* qt_scale_factor) {
    std::istringstream in(resources);
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; }), name.end());
        if (name != "Xft.dpi" && name != "Xft*dpi") continue;
        if (const auto dpi = factor_of(line.substr(colon + 1))) return nearest_scale(*dpi / 96);
    }
    for (const char* factor : {gdk_scale, qt_scale_factor})
        if (factor)
            if (const auto f = factor_of(factor)) return nearest_scale(*f);
    return 1;
}

// Takes the file whole or not at all: any line it does not expect refuses it, and the warning
// leaves the defaults and the file as they are. Each key is split at its first '='. scale,
// fullscreen and mute are taken once each, so a second line of any of them is refused, while a
// later version line replaces an earlier one. fullscreen and mute must be exactly "yes" or "no".
Choice from_text(const std::string& text, const std::string& path, std::string& warning) {
    warning.clear();
    auto refuse = [&](const std::string& why) {
        warning = path + " " + why + "; the defaults hold, and the file is left as it is";
        return Choice{};
    };
    // Checked before any line is read: a text longer than this game writes is refused whole.
    if (text.size() > max_file_bytes) return refuse("is not as this game writes it (larger than it writes)");
    Choice c;
    std::optional<int> version;
    bool scale_seen = false, fullscreen_seen = false, mute_seen = false;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Blank lines and lines starting with '#' are skipped, but still counted, so the number in
        // a warning is the line's place in the file.
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        const std::string key = line.substr(0, eq), value = eq == std::string::npos ? "" : line.substr(eq + 1);
        const std::string where = "is not as this game writes it (line " + std::to_string(number) + ")";
        if (eq == std::string::npos) return refuse(where);
        if (key == "version") {
            // Nine digits at most keeps the value within std::stoi's range, and only digits are
            // let through, so no sign.
            if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
                return refuse(where);
            version = std::stoi(value);
            if (*version > file_version)
                return refuse("comes from a newer version of the game (version " + value + ")");
        } else if (key == "scale" && !scale_seen) {
            const auto s = scale_of(value);
            if (!s) return refuse(where);
            c.scale = *s;
            scale_seen = true;
        } else if (key == "fullscreen" && !fullscreen_seen && (value == "yes" || value == "no")) {
            c.fullscreen = value == "yes";
            fullscreen_seen = true;
        } else if (key == "mute" && !mute_seen && (value == "yes" || value == "no")) {
            c.mute = value == "yes";
            mute_seen = true;
        } else {
            return refuse(where);
        }
    }
    // version must be at least 1, and scale and fullscreen must both be present. mute is required
    // from version 2 and refused below it: "version=1", "scale=2" and "fullscreen=no" read, and
    // adding "mute=yes" to them is refused.
    if (!version || *version < 1 || !scale_seen || !fullscreen_seen || (*version >= 2 && !mute_seen) ||
        (*version < 2 && mute_seen))
        return refuse("is not as this game writes it");
    return c;
}

// Fails with a one-line warning when there is no path, when the folder cannot be made, or when the
// write fails; the choice then holds for this run alone.
bool save(const std::string& path, const Choice& choice, std::string& warning) {
    warning.clear();
    auto cannot = [&](const std::string& why) {
        warning = "cannot keep the choice in " + path + " (" + why + "); it holds for this run";
        return false;
    };
    if (path.empty()) return cannot("neither XDG_CONFIG_HOME nor HOME is set");
    if (!files::make_folders(folder_of(path))) return cannot(std::strerror(errno));

    std::ostringstream text;
    // The lines are those from_text reads: the '#' line is skipped on reading, and version, scale,
    // fullscreen and mute each appear once.
    text << "# How this game is shown and heard, as last chosen with its keys.\n"
         << "version=" << file_version << "\n"
         << "scale=" << choice.scale << "\n"
         << "fullscreen=" << (choice.fullscreen ? "yes" : "no") << "\n"
         << "mute=" << (choice.mute ? "yes" : "no") << "\n";
    const std::string body = text.str();

    // files::write_whole returns an empty text when it wrote the file, and otherwise the reason,
    // which goes into the warning.
    if (const std::string why = files::write_whole(path, body); !why.empty()) return cannot(why);
    return true;
}

}  // namespace settings
