// What the end-to-end tests hear at their sound server: sounds found where
// they start, alone, over each other, and started in the same sample (a
// server takes in every sound asked for between two of its blocks at once).
#include "sound_server.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr sound::Effect effects[] = {
    {"chime", sound::Wave::triangle, 880, 1760, 0.002f, 0.03f, 0.09f, 0.3f},
    {"buzz", sound::Wave::square, 220, 110, 0.002f, 0.1f, 0.2f, 0.3f},
};

TEST(SoundServer, PlayedFindsEachSoundWhereItStarts) {
    const auto chime = sound::synthesize(effects[0]), buzz = sound::synthesize(effects[1]);
    const struct {
        const char* what;
        std::vector<std::pair<int, std::size_t>> starts;  // which, at which sample
        std::vector<int> found;
    } cases[] = {
        {"one after the other", {{0, 1000}, {1, 20000}, {0, 50000}}, {0, 1, 0}},
        {"over each other", {{0, 1000}, {0, 2000}, {1, 2500}}, {0, 0, 1}},
        {"two alike in the same sample", {{0, 1000}, {0, 1000}, {0, 30000}}, {0, 0, 0}},
        {"three alike in the same sample", {{0, 1000}, {0, 1000}, {0, 1000}}, {0, 0, 0}},
        {"two unlike in the same sample", {{0, 1000}, {1, 1000}, {0, 3000}}, {0, 1, 0}},
        {"a start lost", {{0, 1000 - 300}, {1, 20000}}, {0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<int> mixed(80000);
        for (const auto& [which, at] : c.starts) {
            const auto& s = which ? buzz : chime;
            for (std::size_t j = 0; j < s.size(); ++j) mixed[at + j] += s[j];
        }
        std::vector<std::int16_t> recording(mixed.size());
        std::transform(mixed.begin(), mixed.end(), recording.begin(),
                       [](int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); });
        if (std::string(c.what) == "a start lost") recording.erase(recording.begin(), recording.begin() + 1000);
        EXPECT_EQ(sound_server::played(recording, effects), c.found) << c.what;
    }
    std::vector<std::int16_t> other(20000);
    for (std::size_t j = 1000; j < 5000; ++j) other[j] = static_cast<std::int16_t>(j % 64 < 32 ? 3000 : -3000);
    EXPECT_EQ(sound_server::played(other, effects), std::vector<int>{-1});
}

}  // namespace
