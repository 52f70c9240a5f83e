// A game being recorded: its lines written as it goes, into the file of
// --record and into the run kept among the player's best games, each on
// its own (one that cannot be written further is left, the other goes on).
// Every line is written whole, in one call: a file cut anywhere holds whole
// lines and at most one half line, its last. A signal ends the program at
// once, as always; the files first get the steps not written yet and their
// last line, so that they read as finished. The lines are record_file's;
// the game is read through recording.h. Compiled into each program on its
// own.
#pragma once

#include "record_file.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace writer {

using record_file::Input;

// Whether `path` can be written, leaving it as it is (and not making it):
// "", or why not.
std::string cannot_write(const std::string& path);

class Writer {
public:
    explicit Writer(std::string game) : game_(std::move(game)) {}
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // --record FILE: the game written into `path`, made anew.
    void record_into(const std::string& path) { outs_[0].path = path; }
    // The run kept among the player's best games: `path`, a new file of its
    // own, which says nothing where it stops.
    void keep(const std::string& path);
    // Whether anything is written.
    bool writing() const { return !outs_[0].path.empty() || !outs_[1].path.empty(); }
    // Whether the kept run is being written, whole so far.
    bool keeping() const { return !outs_[1].path.empty() && !outs_[1].stopped; }
    // The seed of the game's random numbers, for the header.
    void seeded(unsigned seed) { seed_ = seed; }

    // Step `step` read `in`.
    void step(int step, const Input& in);
    // The game read `in` outside a step.
    void look(const Input& in);
    // The picture shown at step `step`.
    void picture(int step, std::uint64_t digest);
    // The steps taken so far written now, rather than with what comes next.
    void flush();
    // The last line, and the files closed. The kept run goes where none of
    // its games is among the best.
    void finish();

private:
    struct Out {
        std::string path;
        int fd = -1;
        bool stopped = false;  // it could not be written further
        bool quiet = false;    // the kept run: where it stops, its games are entered with no recording
        int lines = 0;
    };
    void open_files();
    void stop(Out& out, const std::string& why);
    void put(const std::string& line);
    void hold(const std::string& lines);
    std::string run_taken();

    std::string game_;
    std::optional<unsigned> seed_;
    Out outs_[2];
    bool opened_ = false;  // the header is written
    bool finished_ = false;
    int steps_ = 0;        // the steps written or held
    Input written_;        // the player as the files have it so far
    std::chrono::steady_clock::time_point last_event_ = std::chrono::steady_clock::now();
};

}  // namespace writer
