// A game's sounds: short effects made by our own code at start-up from a
// table of parameters (a waveform, an envelope, a slide in pitch), kept in
// the desktop's sound server (PulseAudio, or PipeWire's server for
// PulseAudio's clients) and played there by name when the game asks. The
// server mixes them; the program sends nothing while they play, and holds
// no stream open while nothing plays. Where there is no server, or it goes
// away, the game plays on silent. Compiled into each program on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sound {

// The samples' rate: the one PipeWire runs at, so that nothing is
// resampled on its way.
constexpr int rate = 48000;

enum class Wave : std::uint8_t { square, triangle, sine, saw, noise };

// One effect. Its pitch slides from `from_hz` to `to_hz` over its length
// (by equal steps of pitch, as the ear hears a slide), and is multiplied by
// `jump` after `jump_at` seconds (two notes, an arpeggio's step). Its
// loudness rises over `attack` seconds to `volume` (of the largest
// sample), holds for `hold`, and falls away over `decay`.
struct Effect {
    const char* name;
    Wave wave;
    float from_hz, to_hz;
    float attack, hold, decay;
    float volume;
    float jump = 1, jump_at = 0;
};

// The samples of `e`, 16-bit at `rate`: the same every time.
std::vector<std::int16_t> synthesize(const Effect& e);

// How a program's sounds play.
struct Options {
    std::string game;          // "gallery": its samples' names, its name in the volume control
    bool muted = false;        // at the start (the kept choice, or --mute)
    bool silent = false;       // nothing at all, not even a try (a replay with --fast, a test)
};

// The sounds of one program: made, and kept in the sound server, as soon
// as it answers (in a thread of the sound library's own, not the game's).
class Output {
public:
    Output(std::span<const Effect> effects, Options options);
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Plays effect `id` (its index in the table), unless muted, silent or
    // not (yet, or any more) in the server. Never waits on the server.
    void play(int id);
    // Where given, every play() asked for, muted or not, is added to
    // `log` (the logic tests read it). Not thread-safe: one thread plays.
    void log_into(std::vector<int>* log) { log_ = log; }

    bool muted() const { return muted_; }
    void set_muted(bool m) { muted_ = m; }
    // Hushed, nothing plays either, and the player's mute stays as it is:
    // the steps of a replay that are not shown.
    void set_hushed(bool h) { hushed_ = h; }
    // Whether the server holds the effects, and plays what is asked.
    bool heard() const;

    struct Server;

private:
    std::span<const Effect> effects_;
    std::atomic<bool> muted_;
    std::atomic<bool> hushed_{false};
    std::vector<int>* log_ = nullptr;
    std::unique_ptr<Server> server_;
};

// The output that play() below plays through, for as long as a Bound of it
// lives: the program's, or a test's.
class Bound {
public:
    explicit Bound(Output& output);
    ~Bound();
    Bound(const Bound&) = delete;
    Bound& operator=(const Bound&) = delete;

private:
    Output* was_;
};

// For a game: effect `id` of the bound output; nothing where none is bound.
void play(int id);
// For a replay: the bound output hushed, or heard again (set_hushed()).
void hush(bool hushed);
// For the keys (any thread): M mutes the bound output, or unmutes it. The
// game's loop then keeps the choice (took_mute_change()).
void toggle_mute();
// Whether the mute was toggled since the last call; `muted` is then what
// it is now.
bool took_mute_change(bool& muted);

}  // namespace sound
