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
#include <vector>

class Drawn {
public:
    // Something was drawn into `bmp` within x0..x1, y0..y1 (inclusive, as
    // rectfill() takes them; clipped by it too).
    void add(const BITMAP* bmp, int x0, int y0, int x1, int y1) {
        if (bmp == on_) boxes_.push_back({x0, y0, x1, y1});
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
    // fill: those of the boxes filled then and of those drawn since (1),
    // the rest 0, a row each. Empty where that fill was whole, or `bmp` is
    // not the buffer kept: any row may.
    std::vector<unsigned char> rows_changed(const BITMAP* bmp) const {
        std::vector<unsigned char> rows;
        if (bmp != on_ || whole_) return rows;
        rows.assign(bmp->h, 0);
        for (const std::vector<Box>* boxes : {&filled_, &boxes_})
            for (const Box& b : *boxes) {
                const int top = std::max(std::min(b.y0, b.y1), 0), bottom = std::min(std::max(b.y0, b.y1), bmp->h - 1);
                for (int y = top; y <= bottom; ++y) rows[y] = 1;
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
    };
    const BITMAP* on_ = nullptr;
    std::vector<Box> boxes_;   // drawn since the last fill
    std::vector<Box> filled_;  // filled by it
    bool whole_ = true;        // that fill was whole
};
