/*
 * Makes each effect's samples from its parameters at start-up, hands them to a PulseAudio server
 * once, and then plays them there by name. The Output constructor synthesizes every effect and
 * starts the library's threaded loop. When the context turns ready, on_state calls upload, which
 * opens one upload stream per effect; on_upload writes each sample and counts the finished streams
 * until ready is set. play asks the server for a stored sample while holding the loop's lock. The
 * free functions reach whichever Output a Bound has put into a shared atomic pointer, and
 * toggle_mute leaves a flag that took_mute_change clears.
 */
#include "sound.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace sound {

// The pitch slides geometrically, from_hz times (to_hz/from_hz)^(t/length); for 440 to 220 Hz over
// 0.16 s, the middle (t = 0.08 s) is 440 times 0.5^0.5, about 311 Hz.
std::vector<std::int16_t> synthesize(const Effect& e) {
    const double length = static_cast<double>(e.attack) + e.hold + e.decay;
    // For 0.01 + 0.05 + 0.1 = 0.16 s at 48000 samples a second this gives 7680 samples.
    const auto n = static_cast<std::size_t>(std::lround(length * rate));
    std::vector<std::int16_t> out(n);
    double phase = 0, noise = 0;
    std::uint32_t seed = 0x9e3779b9u;  // the same noise every time
    // A 32-bit xorshift step; dividing the new seed by 2^31 and taking 1 from it maps it into [-1,
    // 1).
    auto next_noise = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return static_cast<double>(seed) / 2147483648.0 - 1.0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        double hz = e.from_hz * std::pow(static_cast<double>(e.to_hz) / e.from_hz, t / length);
        // jump_at of 0 turns the jump off; a 880 Hz note with a jump of 1.5 at 0.07 s plays at
        // 1320 Hz from then on.
        if (e.jump_at > 0 && t >= e.jump_at) hz *= e.jump;
        phase += hz / rate;
        // Noise takes a new value twice a period: its pitch is its colour.
        if (phase >= 0.5 && phase - hz / rate < 0.5) noise = next_noise();
        if (phase >= 1) {
            // Keeps only the fraction, so the phase stays in [0, 1) and the next period begins
            // with a fresh noise value.
            phase -= std::floor(phase);
            noise = next_noise();
        }
        double v = 0;
        switch (e.wave) {
            case Wave::square: v = phase < 0.5 ? 1 : -1; break;
            // -1 at phase 0, 0 at a quarter, 1 at a half, 0 again at three quarters.
            case Wave::triangle: v = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase; break;
            case Wave::sine: v = std::sin(2 * std::numbers::pi * phase); break;
            case Wave::saw: v = 2 * phase - 1; break;
            case Wave::noise: v = noise; break;
        }
        double loud = 1;
        if (t < e.attack) {
            // A linear rise from 0, so the first sample (t = 0) is silent and the sound starts
            // without a click.
            loud = t / e.attack;
        } else if (t >= static_cast<double>(e.attack) + e.hold) {
            const double falling = 1 - (t - e.attack - e.hold) / e.decay;
            // A squared fall from 1 to 0 over decay; the max keeps any overrun past the end at 0
            // instead of letting the square grow again.
            loud = std::max(0.0, falling) * std::max(0.0, falling);
        }
        // Clamped to ±1 before scaling to 32000, within int16's range, so a volume above 1
        // flattens the wave instead of wrapping it around.
        out[i] = static_cast<std::int16_t>(std::lround(std::clamp(v * loud * e.volume, -1.0, 1.0) * 32000));
    }
    return out;
}

// The connection to the sound server, run by the sound library's own
// thread: every member below is touched with its lock held, or from that
// thread.
struct Output::Server {
    std::string game;
    std::vector<std::string> names;            // each effect's, in the server
    std::vector<std::vector<std::int16_t>> samples;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_proplist* playing = nullptr;            // what each sound says of itself
    struct Upload {
        Server* server;
        std::size_t i;
    };
    // Each stream's callback holds the address of its element, so the vector must not grow once
    // any stream exists.
    std::vector<Upload> uploads;               // each stream's: which effect it takes
    // Streams whose upload finished; ready is set when this reaches names.size(), and a failed
    // stream is never counted.
    std::size_t uploaded = 0;
    bool connected = false;                    // the server answered once
    bool leaving = false;                      // the program lets go of it
    // Atomic because heard() reads it from the game's thread without the lock.
    std::atomic<bool> ready{false};            // it holds every effect
    std::atomic<bool> said{false};             // a line said why it is silent

    void say(const std::string& why) {
        // exchange lets only the first caller through, on any thread, so a run prints at most one
        // reason.
        if (!said.exchange(true)) std::fprintf(stderr, "%s: no sound: %s\n", game.c_str(), why.c_str());
    }

    static void on_upload(pa_stream* s, void* data) {
        const auto* upload = static_cast<Upload*>(data);
        Server* self = upload->server;
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY: {
                const auto& sample = self->samples[upload->i];
                // The whole sample goes in one write once the stream is ready; finishing the
                // upload keeps it in the server under the stream's name.
                pa_stream_write(s, sample.data(), sample.size() * sizeof sample[0], nullptr, 0, PA_SEEK_RELATIVE);
                pa_stream_finish_upload(s);
                break;
            }
            case PA_STREAM_TERMINATED:
                pa_stream_unref(s);
                if (++self->uploaded == self->names.size()) self->ready = true;
                break;
            case PA_STREAM_FAILED:
                self->say(std::string("the sound server did not take the sounds (") +
                          pa_strerror(pa_context_errno(self->context)) + ")");
                pa_stream_unref(s);
                break;
            default: break;
        }
    }

    void upload() {
        pa_sample_spec format{PA_SAMPLE_S16LE, rate, 1};
        uploads.clear();
        // Fills every element before any stream is made, so the addresses given to the callbacks
        // below stay valid.
        for (std::size_t i = 0; i < names.size(); ++i) uploads.push_back({this, i});
        for (std::size_t i = 0; i < names.size(); ++i) {
            pa_stream* s = pa_stream_new(context, names[i].c_str(), &format, nullptr);
            // Returns at the first failure; fewer streams than names can then finish, so ready is
            // never set and play stays quiet.
            if (!s) return say("cannot make a stream");
            pa_stream_set_state_callback(s, on_upload, &uploads[i]);
            // The length is given in bytes: samples times two for 16-bit mono.
            if (pa_stream_connect_upload(s, samples[i].size() * sizeof samples[i][0]) < 0) {
                pa_stream_unref(s);
                return say(pa_strerror(pa_context_errno(context)));
            }
        }
    }

    static void on_state(pa_context* c, void* data) {
        auto* self = static_cast<Server*>(data);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY:
                // Remembers that the server answered, so that a later loss is reported as the
                // server going away rather than as a failed start.
                self->connected = true;
                self->upload();
                break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED: {
                // Cleared first, so that play stops asking a server that is gone.
                self->ready = false;
                // No server at all is no news: a desktop without sound.
                const int error = pa_context_errno(c);
                // The destructor sets leaving before it disconnects, so the TERMINATED state that
                // follows says nothing.
                if (self->leaving)
                    break;
                if (self->connected)
                    self->say(std::string("the sound server went away (") + pa_strerror(error) + ")");
                else if (error != PA_ERR_CONNECTIONREFUSED && error != PA_ERR_INVALIDSERVER)
                    self->say(pa_strerror(error));
                break;
            }
            default: break;
        }
    }
};

// Any step that fails returns with server_ left null, so heard() stays false and play does nothing
// for the whole run.
Output::Output(std::span<const Effect> effects, Options options) : effects_(effects), muted_(options.muted) {
    // Silent makes no server object at all, so no connection is even tried.
    if (options.silent) return;
    auto s = std::make_unique<Server>();
    s->game = options.game;
    for (const Effect& e : effects) {
        s->names.push_back("arcade-" + options.game + "-" + e.name);
        s->samples.push_back(synthesize(e));
    }
    s->loop = pa_threaded_mainloop_new();
    if (!s->loop) return;
    pa_proplist* about = pa_proplist_new();
    std::string title = options.game;
    // Only the title is capitalized, so "gallery" shows as "Gallery" while the ids keep the
    // lower-case name.
    if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    pa_proplist_sets(about, PA_PROP_APPLICATION_NAME, title.c_str());
    pa_proplist_sets(about, PA_PROP_APPLICATION_ID, ("arcade-" + options.game).c_str());
    pa_proplist_sets(about, PA_PROP_APPLICATION_ICON_NAME, ("arcade-" + options.game).c_str());
    s->context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(s->loop), title.c_str(), about);
    pa_proplist_free(about);
    s->playing = pa_proplist_new();
    pa_proplist_sets(s->playing, PA_PROP_MEDIA_ROLE, "game");
    if (!s->context) {
        pa_proplist_free(s->playing);
        pa_threaded_mainloop_free(s->loop);
        return;
    }
    // The callback holds the Server's address, which stays the same when the unique_ptr moves into
    // server_.
    pa_context_set_state_callback(s->context, Server::on_state, s.get());
    // Never a server started for the game: the desktop's, or none.
    if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(s->loop) < 0) {
        pa_context_unref(s->context);
        pa_proplist_free(s->playing);
        pa_threaded_mainloop_free(s->loop);
        return;
    }
    // Only a started loop reaches here; from now on the destructor owns the teardown.
    server_ = std::move(s);
}

Output::~Output() {
    if (!server_) return;
    // leaving is set and the context disconnected under the lock, so on_state, on the loop's
    // thread, sees leaving when the context ends.
    pa_threaded_mainloop_lock(server_->loop);
    server_->leaving = true;
    pa_context_disconnect(server_->context);
    pa_threaded_mainloop_unlock(server_->loop);
    // Stopping waits for the loop's thread, so it comes after the unlock; the context is freed
    // only once that thread is gone.
    pa_threaded_mainloop_stop(server_->loop);
    pa_context_unref(server_->context);
    pa_proplist_free(server_->playing);
    pa_threaded_mainloop_free(server_->loop);
}

// ready is atomic, so this can be read from the game's thread without the lock.
bool Output::heard() const { return server_ && server_->ready; }

void Output::play(int id) {
    // Logged before any check, so muted plays and unknown ids are recorded as well.
    if (log_) log_->push_back(id);
    // An id outside the table is dropped instead of indexing names.
    if (muted_ || hushed_ || !heard() || id < 0 || static_cast<std::size_t>(id) >= effects_.size()) return;
    pa_threaded_mainloop_lock(server_->loop);
    // The operation is let go at once and never awaited, so play never waits on the server.
    if (pa_operation* o = pa_context_play_sample_with_proplist(server_->context, server_->names[id].c_str(), nullptr,
                                                               PA_VOLUME_NORM, server_->playing, nullptr, nullptr))
        pa_operation_unref(o);
    pa_threaded_mainloop_unlock(server_->loop);
}

namespace {
// The output bound for the program's game, and the keys' word to its loop.
std::atomic<Output*> bound{nullptr};
// Set by toggle_mute from the keys' thread and cleared by took_mute_change in the game's loop.
std::atomic<bool> mute_changed{false};
}  // namespace

// Keeps the output that was bound before, and the destructor puts it back, so that Bounds can
// nest, a test's inside the program's.
Bound::Bound(Output& output) : was_(bound.exchange(&output)) {}
Bound::~Bound() { bound = was_; }

void play(int id) {
    if (Output* o = bound.load()) o->play(id);
}

void hush(bool hushed) {
    if (Output* o = bound.load()) o->set_hushed(hushed);
}

// With nothing bound, nothing changes and no flag is left to take.
void toggle_mute() {
    if (Output* o = bound.load()) {
        o->set_muted(!o->muted());
        mute_changed = true;
    }
}

bool took_mute_change(bool& muted) {
    // exchange reads the flag and clears it in one step, so each toggle is reported once.
    if (!mute_changed.exchange(false)) return false;
    Output* o = bound.load();
    // Reads the mute as it is now; where the output was unbound in the meantime, muted is false.
    muted = o && o->muted();
    return true;
}

}  // namespace sound
