// A scripted game of rush: the pointer goes to the first target it sees,
// or circles the middle of the field while there is none.
#include "headless.h"
#include "scripts.h"
#include "xdrive.h"

#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

using namespace xdrive;

namespace {

const Rgb target_yellow{255, 200, 0};

// The centre of the first target found scanning rows from the top: its top
// pixel lies on the centre's column, 15 rows above it.
std::optional<std::pair<int, int>> first_target(const Image& image) {
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (near(image.at(x, y), target_yellow)) return std::pair{x, y + 15};
    return std::nullopt;
}

}  // namespace

void play_rush(Game& game, Shots& shots) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const int shot_at[] = {1, 12, 25, 37};  // seconds into the game
    size_t next_shot = 0;
    for (int turn = 0; game.running(); ++turn) {
        Image image = game.capture();
        if (image.width == 0) break;
        auto target = first_target(image);
        // Each screenshot waits a little for a target to be in the picture.
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (next_shot < std::size(shot_at) && seconds >= shot_at[next_shot] &&
            (target || seconds >= shot_at[next_shot] + 2)) {
            shots.take(game, "frame-" + std::to_string(shot_at[next_shot]) + "s");
            ++next_shot;
        }
        if (target) {
            game.move(target->first, target->second);
        } else {
            double a = turn * 0.05;
            game.move(320 + static_cast<int>(150 * std::cos(a)), 240 + static_cast<int>(150 * std::sin(a)));
        }
        pause(40ms);
    }
}
