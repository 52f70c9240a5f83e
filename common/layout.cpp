/*
 * Works out, as arithmetic alone, where the picture goes and which pixel the pointer is over. It
 * also chooses the monitor a window is on and the part of the work area on that monitor. windowed
 * and full_screen give the window's size, scale and picture offset. to_game maps a window
 * coordinate back through the same offset and scale, and asked_choice turns a key into the next
 * scale or full-screen choice.
 */
#include "layout.h"

#include <algorithm>

namespace layout {

Layout windowed(int scale, int area_width, int area_height) {
    int k = std::clamp(scale, 1, settings::max_scale);
    if (area_width > 0 && area_height > 0)
        while (k > 1 && (640 * k > area_width || 480 * k > area_height)) --k;
    return {640 * k, 480 * k, k, 0, 0};
}

Layout full_screen(int width, int height) {
    // 1366x768 gives min(2, 1) = 1, with the picture at (363, 144). Sizes below 640x480 are raised
    // to it, so the offsets never go negative.
    const int k = std::clamp(std::min(width / 640, height / 480), 1, settings::max_scale);
    const int w = std::max(width, 640), h = std::max(height, 480);
    return {w, h, k, (w - 640 * k) / 2, (h - 480 * k) / 2};
}

int to_game(int at, int offset, int scale, int size) {
    const int from = at - offset;
    if (from < 0) return 0;
    // Positions before the picture read as pixel 0, and positions after it as the last pixel. At
    // 1020 with offset 60 and scale 2, 960 / 2 = 480 becomes 479.
    return std::min(from / scale, size - 1);
}

settings::Choice asked_choice(const settings::Choice& now, Ask ask, int largest) {
    settings::Choice next = now;
    if (ask == Ask::toggle_full_screen)
        next.fullscreen = !now.fullscreen;
    else if (ask == Ask::larger && !now.fullscreen)
        next.scale = std::min(now.scale + 1, largest);
    else if (ask == Ask::smaller && !now.fullscreen)
        next.scale = std::max(now.scale - 1, 1);
    return next;
}

namespace {

// The pixels that two rectangles share.
long long shared(const Monitor& a, const Monitor& b) {
    // Computed in long long so that the product of two screen-sized sides cannot overflow. A gap
    // gives a negative side and so 0.
    const long long w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const long long h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

std::size_t monitor_of_window(const std::vector<Monitor>& monitors, int x, int y, int w, int h) {
    std::size_t best = 0;
    long long most = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (const long long n = shared(monitors[i], {x, y, w, h}); n > most) {
            most = n;
            best = i;
        }
    return most > 0 ? best : monitor_at(monitors, x + w / 2, y + h / 2);
}

std::size_t monitor_at(const std::vector<Monitor>& monitors, int x, int y) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return i;
    }
    return 0;
}

Monitor on_monitor(const Monitor& area, const Monitor& monitor) {
    const int left = std::max(area.x, monitor.x), top = std::max(area.y, monitor.y);
    const int right = std::min(area.x + area.width, monitor.x + monitor.width);
    const int bottom = std::min(area.y + area.height, monitor.y + monitor.height);
    // Where the area misses the monitor, the whole monitor is used.
    if (right <= left || bottom <= top) return monitor;
    return {left, top, right - left, bottom - top};
}

}  // namespace layout
