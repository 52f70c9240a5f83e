// How a player has a game shown, and heard: the window's scale, or the full
// screen; the sounds on or muted.
// Chosen for one run on the command line, or in play with the keys, which
// the game then remembers in a small file of the player's own. Nothing here
// touches the display. Compiled into each program on its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace settings {

constexpr int max_scale = 8;

// What is shown: the game's 640x480 picture in a window of 640k x 480k
// (each of its pixels a k x k square), or on the full screen.
struct Choice {
    int scale = 1;
    bool fullscreen = false;
    bool mute = false;  // the sounds, M in play
    bool operator==(const Choice&) const = default;
};

// The command line of a game program.
struct Command {
    std::optional<int> scale;          // --scale N
    std::optional<bool> fullscreen;    // --fullscreen, --window
    bool mute = false;                 // --mute: no sound in this run
    bool help = false;                 // --help
    std::string record;                // --record FILE: the game written to FILE as it goes
    std::string replay;                // --replay FILE: FILE played back and checked
    bool fast = false;                 // --fast, with --replay: no waiting, no window
    int from = 1;                      // --from STEP, with --replay: shown from STEP on
    bool scores = false;               // --scores: the best games printed
    bool best = false;                 // --best: the hall of fame, the best games to watch
    std::string error;                 // why the line was refused; "" when it was not
};
Command parse(int argc, const char* const* argv);
// `text` as it can stand in a one-line message: a control character (a
// line break, say, which an argument or a file's name may hold) written as
// \n, \t or \xNN, a backslash as \\.
std::string printable(const std::string& text);
// The usage of the game `game`, started as `command`: its options, its
// keys and where it keeps the choice.
std::string usage(const std::string& command, const std::string& game);
// The choice for this run: the remembered one, as the command line changes
// it. A scale on the command line asks for a window, unless --fullscreen
// is given too. --mute mutes this run.
Choice for_this_run(const Choice& remembered, const Command& command);

// The desktop's own scale, for a first start (no choice kept, no --scale):
// from Xft.dpi in the X resources `resources` (the text of the root
// window's RESOURCE_MANAGER; 96 dots an inch is a scale of 1), or else the
// factor `gdk_scale` (GDK_SCALE), or else `qt_scale_factor`
// (QT_SCALE_FACTOR), where given and positive; the nearest whole scale, a
// half rounded up, from 1 to max_scale. 1 where none says.
int desktop_scale(const std::string& resources, const char* gdk_scale, const char* qt_scale_factor);

// The file in which the game `game` keeps its choice:
// $XDG_CONFIG_HOME/arcade/<game>.conf, or ~/.config/arcade/<game>.conf where
// XDG_CONFIG_HOME is unset or not absolute; "" where neither is known.
std::string file_for(const std::string& game);

// The choice kept in `path`: the defaults where there is no file. Where
// the file cannot be read, is not one this version wrote, or comes from a
// newer version, the defaults too, and `warning` says so in one line
// naming the file (it is left as it is).
// `kept`, where given: whether the file held a choice (read, with no
// warning).
Choice load(const std::string& path, std::string& warning, bool* kept = nullptr);
// The same, of the file's text `text` (`path` names it in the warning).
Choice from_text(const std::string& text, const std::string& path, std::string& warning);
// What load() reads of a file at the most: the game writes under a hundred
// bytes, and a larger file is not one it wrote.
constexpr std::size_t max_file_bytes = 4096;

// Keeps `choice` in `path`, whole or not at all: written to a new file in
// the same folder, which then takes the old one's place. Makes the folder
// where it is missing. False, with `warning` in one line, where it could
// not.
bool save(const std::string& path, const Choice& choice, std::string& warning);

// The version of the file that this program writes; a file of a higher
// one is left alone. Version 1 had no mute: its sounds play.
constexpr int file_version = 2;

}  // namespace settings
