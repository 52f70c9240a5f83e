// A sound server of the test's own: PulseAudio on a socket in a folder of
// its own, playing into a sink that nothing hears, whose monitor the test
// records. Never the player's server.
#pragma once

#include "sound.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sound_server {

class Server {
public:
    // Starts the server and waits until it answers; running() says whether
    // it did.
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // What a program is given to play into it (PULSE_SERVER).
    std::pair<std::string, std::string> env() const { return {"PULSE_SERVER", "unix:" + socket_}; }
    // What a tool of the server's own prints, run against it; nothing where
    // it failed.
    std::optional<std::string> ask(const std::vector<std::string>& args) const;
    // The names of the samples that the server keeps.
    std::vector<std::string> samples() const;
    // Waits until it keeps `count` sounds of `game` (all of them, or at
    // least those); false where it does not within seconds.
    bool keeps(const std::string& game, int count) const;
    // Kills the server, as a crash or a desktop's logout would.
    void kill();

    // Records what the sink plays, mono at 48 kHz, from now on: the
    // recording starts once, and each look at it takes what came since a
    // mark.
    void record();
    // How much has been recorded: a mark to take what comes after it.
    std::size_t mark() const;
    std::vector<std::int16_t> since(std::size_t mark) const;

private:
    std::string folder_, socket_, recorded_;
    int pid_ = -1, feeder_ = -1, recorder_ = -1;
};

// Which of `effects` a game played in `recording`, in the order they
// started: each found sample for sample (but for a little rounding) where it
// starts, from its first sample or from one in its first half on (a sink
// that takes a new sound in can lose its start), and taken out of the
// recording, so that sounds played over each other are each found, up to
// three begun in the same sample too (in the order of `effects`). -1 for a
// sound that is none of them, where what is left of it starts.
std::vector<int> played(const std::vector<std::int16_t>& recording, std::span<const sound::Effect> effects);

}  // namespace sound_server
