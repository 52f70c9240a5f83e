// The sounds as made: the same every time, as long as their envelope, as
// loud as asked and never clipped, with no click at either end; and an
// output with no server plays on, silent.
#include "sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Casting to int before abs keeps -32768 from overflowing.
int peak(const std::vector<std::int16_t>& s) {
    int p = 0;
    for (auto v : s) p = std::max(p, std::abs(static_cast<int>(v)));
    return p;
}

TEST(Sound, EachWaveIsMadeTheSameEveryTimeAsLongAndLoudAsAskedAndNeverClipped) {
    using sound::Wave;
    // Fields in order: name, wave, from_hz, to_hz, attack, hold, decay, volume, then jump and
    // jump_at where given.
    const sound::Effect effects[] = {
        {"square", Wave::square, 440, 220, 0.01f, 0.05f, 0.1f, 0.5f},
        {"triangle", Wave::triangle, 880, 880, 0.003f, 0.1f, 0.16f, 0.36f, 1.5f, 0.07f},
        {"sine", Wave::sine, 1000, 1200, 0.002f, 0.03f, 0.04f, 0.2f},
        {"saw", Wave::saw, 190, 70, 0.006f, 0.09f, 0.22f, 1.0f},
        {"noise", Wave::noise, 3200, 500, 0.002f, 0.012f, 0.11f, 0.32f},
        {"loud beyond the largest", Wave::square, 100, 100, 0.001f, 0.02f, 0.02f, 3.0f},
    };
    for (const auto& e : effects) {
        SCOPED_TRACE(e.name);
        const auto samples = sound::synthesize(e);
        EXPECT_EQ(samples, sound::synthesize(e));
        const double length = static_cast<double>(e.attack) + e.hold + e.decay;
        EXPECT_EQ(samples.size(), static_cast<std::size_t>(std::lround(length * sound::rate)));
        // For example, a volume of 0.5 gives 16000, and 3.0 is capped at 1, giving 32000.
        const int loudest = static_cast<int>(std::min(1.0f, e.volume) * 32000);
        EXPECT_LE(peak(samples), loudest) << "never past the volume, nor the largest sample";
        EXPECT_GE(peak(samples), loudest * 8 / 10) << "and close to it";
        // The attack starts at 0, so the first sample is exactly 0.
        EXPECT_EQ(samples.front(), 0) << "rises from silence";
        EXPECT_LE(std::abs(samples.back()), loudest / 100) << "falls to silence";
    }
}

TEST(Sound, WithNoServerTheGamePlaysOnSilentAndSaysNothing) {
    const sound::Effect effects[] = {{"beep", sound::Wave::sine, 440, 440, 0.01f, 0.01f, 0.01f, 0.3f}};
    ::setenv("PULSE_SERVER", "unix:/nonexistent/sound-server", 1);
    testing::internal::CaptureStderr();
    {
        sound::Options o;
        o.game = "test";
        sound::Output output(effects, o);
        const sound::Bound bound(output);
        // Plays made with no server must return at once and do nothing.
        for (int i = 0; i < 100; ++i) sound::play(0);
        EXPECT_FALSE(output.heard());
    }
    // Captured over the Output's whole life, destructor included, so nothing may be printed at any
    // point.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Sound, MIsKeptForTheLoopToSave) {
    const sound::Effect effects[] = {{"beep", sound::Wave::sine, 440, 440, 0.01f, 0.01f, 0.01f, 0.3f}};
    sound::Options o;
    o.silent = true;
    sound::Output output(effects, o);
    bool muted = true;
    EXPECT_FALSE(sound::took_mute_change(muted)) << "nothing toggled";
    sound::toggle_mute();
    // With nothing bound, toggle_mute must not leave a flag.
    EXPECT_FALSE(sound::took_mute_change(muted)) << "nothing bound, nothing toggled";
    const sound::Bound bound(output);
    sound::toggle_mute();
    ASSERT_TRUE(sound::took_mute_change(muted));
    EXPECT_TRUE(muted);
    EXPECT_TRUE(output.muted());
    sound::toggle_mute();
    sound::toggle_mute();
    // The flag is a bool, not a count: two toggles are one change, and muted gives the state now,
    // muted again.
    ASSERT_TRUE(sound::took_mute_change(muted)) << "twice is one change to keep";
    EXPECT_TRUE(muted);
    EXPECT_FALSE(sound::took_mute_change(muted));
}

}  // namespace
