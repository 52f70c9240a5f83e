// What a game drew into its back buffer over a background of one colour,
// kept box by box, so that the next frame can fill those boxes with the
// background instead of the whole buffer: the buffer is that colour
// everywhere else still, and comes out the same. A frame's first pass meets
// a buffer that has left the processor's cache while the program slept; a
// few boxes cost far less than the whole 1.2 MB of a 32-bit 640x480 buffer.
// Compiled into each program on its own.
#pragma once

#include <allegro.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

class Drawn {
public:
    // Something was drawn into `bmp` within x0..x1, y0..y1 (inclusive, as
    // rectfill() takes them; clipped by it too). `what`, where given, names
    // what was drawn there: the same `what` in the same box draws the same
    // pixels (a sprite, a disc of one colour), so a frame that draws it again
    // where the frame before did changes nothing there.
    void add(const BITMAP* bmp, int x0, int y0, int x1, int y1, std::optional<std::uintptr_t> what = std::nullopt) {
        if (bmp == on_) boxes_.push_back({x0, y0, x1, y1, what});
    }
    // Fills what was drawn into `bmp` since its last fill with `background`,
    // and true; false where that is not known (a new buffer, or after
    // forget()), for the caller to fill all of it. Either way, from then
    // on what is drawn into `bmp` is kept.
    bool fill(BITMAP* bmp, int background) {
        const bool known = bmp == on_;
        if (known)
            for (const Box& b : boxes_) rectfill(bmp, b.x0, b.y0, b.x1, b.y1, background);
        on_ = bmp;
        filled_.swap(boxes_);
        boxes_.clear();
        whole_ = !known;
        return known;
    }
    // The rows of `bmp` that may differ from what it held before its last
    // fill (1), the rest 0, a row each. A row holds the background and what
    // the boxes that cross it drew there, in the order drawn: where the
    // boxes filled then and those drawn since cross it alike (each the same
    // box with the same `what`, in the same order), it came out the same.
    // Empty where that fill was whole, or `bmp` is not the buffer kept: any
    // row may.
    std::vector<unsigned char> rows_changed(const BITMAP* bmp) const {
        std::vector<unsigned char> rows;
        if (bmp != on_ || whole_) return rows;
        rows.assign(bmp->h, 0);
        // Which boxes cross a row changes only where one begins or ends.
        std::vector<int> edges{0, bmp->h};
        for (const std::vector<Box>* boxes : {&filled_, &boxes_})
            for (const Box& b : *boxes) {
                edges.push_back(std::clamp(b.top(), 0, bmp->h));
                edges.push_back(std::clamp(b.bottom(), -1, bmp->h - 1) + 1);
            }
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
            const int from = edges[i], to = edges[i + 1];
            if (!alike_across(from)) std::fill(rows.begin() + from, rows.begin() + to, 1);
        }
        return rows;
    }
    // The buffer may hold something else now: the next fill is whole.
    void forget() {
        on_ = nullptr;
        boxes_.clear();
        filled_.clear();
    }

private:
    struct Box {
        int x0, y0, x1, y1;
        std::optional<std::uintptr_t> what;
        int top() const { return std::min(y0, y1); }
        int bottom() const { return std::max(y0, y1); }
        bool crosses(int y) const { return top() <= y && y <= bottom(); }
        bool same(const Box& o) const {
            return what && o.what && *what == *o.what && x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1;
        }
    };
    // Whether row `y` met the same boxes, drawn alike and in the same order,
    // before the last fill and since.
    bool alike_across(int y) const {
        auto before = filled_.begin(), now = boxes_.begin();
        for (;;) {
            while (before != filled_.end() && !before->crosses(y)) ++before;
            while (now != boxes_.end() && !now->crosses(y)) ++now;
            if (before == filled_.end() || now == boxes_.end()) return before == filled_.end() && now == boxes_.end();
            if (!before->same(*now)) return false;
            ++before;
            ++now;
        }
    }
    const BITMAP* on_ = nullptr;
    std::vector<Box> boxes_;   // drawn since the last fill
    std::vector<Box> filled_;  // filled by it
    bool whole_ = true;        // that fill was whole
};
