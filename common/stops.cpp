#include "stops.h"

#include <allegro.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace stops {

int stale_ticks(Clock::duration gap, long timer_period) {
    if (gap < threshold) return 0;
    const double seconds = std::chrono::duration<double>(gap).count();
    const double whole = std::floor(seconds * TIMERS_PER_SECOND / static_cast<double>(timer_period));
    // Far beyond any stop a counter of ints can be owed.
    constexpr double most = INT_MAX / 2;
    return static_cast<int>(std::min(whole, most)) - 1;
}

Resume::Resume(std::atomic<int>& ticks, long timer_period, std::function<Clock::time_point()> now)
    : ticks_(ticks), timer_period_(timer_period), now_(std::move(now)) {}

void Resume::look() {
    const Clock::time_point now = now_();
    if (settle_at_ && now >= *settle_at_) {
        settle_at_.reset();
        // -1 is the lowest that any loop's catch-up leaves the counter at.
        int t = ticks_;
        while (t < -1 && !ticks_.compare_exchange_weak(t, -1)) {
        }
    }
    if (last_look_) {
        if (const int stale = stale_ticks(now - *last_look_, timer_period_); stale > 0) {
            ticks_ -= stale;
            settle_at_ = now + threshold;
        }
    }
    last_look_ = now;
}

void Resume::restart() { last_look_.reset(); }

}  // namespace stops
