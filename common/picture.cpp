#include "picture.h"

#include "library_x.h"

#include <X11/Xlib.h>
#include <allegro.h>
#include <xxhash.h>
#ifdef ARCADE_XXHASH_DISPATCH
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace picture {

using layout::Layout;

namespace {

BITMAP* picture = nullptr;      // the game's own picture
BITMAP* shown = nullptr;        // that picture as the window shows it now
bool whole = true;              // the window shows none of it yet (new, or switched)
bool sent_shared = false;       // a part has gone to the X server through shared memory
unsigned long read_mark = 0;    // the request after which the X server has read it
// A fingerprint of each row of `shown` (XXH3, 128 bits), where known:
// present() then reads the rows of `shown` only where the picture's own
// differ. Known from a present() on X that was not `whole`, or was given
// them, until the next `whole` one (which every change to `shown` but a
// present() asks for) or one with no X server. Read whole at every
// picture, `shown` would be one more pass over memory that has mostly left
// the processor's cache since the last picture.
std::vector<XXH128_hash_t> shown_rows;

XXH128_hash_t fingerprint(BITMAP* b, int y) {
    return XXH3_128bits(b->line[y], static_cast<std::size_t>(b->w) * ((bitmap_color_depth(b) + 7) / 8));
}

std::vector<XXH128_hash_t> fingerprints(BITMAP* b) {
    std::vector<XXH128_hash_t> rows(b->h);
    for (int y = 0; y < b->h; ++y) rows[y] = fingerprint(b, y);
    return rows;
}

bool on_x() { return picture && shown && library_x::shows_on_x(); }

// The parts of the screen's memory that make one picture, to the X server.
// A single part that is not large goes as the pixels themselves, in one
// request that takes them along: nothing to wait for, and the next picture
// may change the memory at once. Several parts, or a large one, go through
// the memory shared with the X server, a small request each that the X
// server reads together, the pixels from the memory itself: the next
// picture then waits until it has (sent_shared). (Several parts as pixels
// reach the X server one after the other, and a look between two finds half
// a picture; so does a request larger than the X server takes, which goes
// as several.)
void send(const std::vector<Part>& parts) {
    if (parts.empty()) return;
    Display* d = library_x::display();
    long most = XExtendedMaxRequestSize(d);
    if (most == 0) most = XMaxRequestSize(d);
    const long small = std::min(1L << 20, most * 4 - 1024);  // bytes; the sizes are in 4-byte units
    const Part& one = parts.front();
    if (parts.size() == 1 && static_cast<long>(one.w) * one.h * 4 <= small) {
        library_x::send_part(one.x, one.y, one.w, one.h, false);
        return;
    }
    for (const Part& p : parts) library_x::send_part(p.x, p.y, p.w, p.h, true);
    if (!library_x::shares_memory()) return;
    sent_shared = true;
    // A message to the window itself, which the X server sends back once it
    // has come to it, and so has read the parts: what the program reads
    // from the display meanwhile (as the next step comes) then tells that
    // the memory may change, with no round trip of its own (present()).
    // The library's handling of the window's messages leaves it aside.
    XEvent mark{};
    mark.xclient.type = ClientMessage;
    mark.xclient.window = library_x::window();
    mark.xclient.message_type = XInternAtom(d, "_ARCADE_PICTURE_READ", False);
    mark.xclient.format = 32;
    XSendEvent(d, library_x::window(), False, NoEventMask, &mark);
    read_mark = NextRequest(d) - 1;
}

// The one rectangle around two.
Part around(const Part& a, const Part& b) {
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.x + a.w, b.x + b.w) - x, std::max(a.y + a.h, b.y + b.h) - y};
}

}  // namespace

// The picture onto the window. Drawn line by line onto the library's
// screen, an enlarged picture would go to the X server a line at a time,
// in as many requests as it has lines: a look at the window between two of
// them (the X server's own, for a redraw, a screenshot, a compositor) finds
// the top of one step over the bottom of the one before, and every picture
// costs its whole size, though between two steps only a few small things
// move. So the parts that changed since the picture shown last (in the
// rows whose fingerprints differ, compared pixel for pixel) are enlarged
// into the screen's memory alone, and then sent together, each in one
// request. Where the game tells which rows it changed, the others keep
// their fingerprints and are not read at all; where the caller has them
// (a recording takes them for its digest), none is taken again.
void present(const layout::Layout& layout, BITMAP* from, const std::vector<unsigned char>& changed,
             const std::vector<XXH128_hash_t>* known) {
    if (!picture || !screen || !from) return;
    if (!on_x()) {
        shown_rows.clear();
        enlarge(from, screen, layout);
        if (shown && from != shown) blit(from, shown, 0, 0, 0, 0, 640, 480);
        return;
    }
    const library_x::Locked locked;
    Display* d = library_x::display();
    // The X server reads what comes through the memory that the library
    // shares with it when it comes to the request: it has read the last
    // picture before the memory changes (send()).
    if (sent_shared && LastKnownRequestProcessed(d) < read_mark) XSync(d, False);
    sent_shared = false;
    const std::size_t h = static_cast<std::size_t>(from->h);
    if (known && known->size() != h) known = nullptr;
    std::vector<XXH128_hash_t> rows;
    std::vector<Part> parts;
    if (whole) {
        parts.push_back({0, 0, 640, 480});
    } else {
        std::vector<unsigned char> may_differ(h, 1);
        if (known) {
            if (shown_rows.size() == h)
                for (std::size_t y = 0; y < h; ++y) may_differ[y] = !XXH128_isEqual((*known)[y], shown_rows[y]);
        } else if (shown_rows.size() == h && changed.size() == h) {
            // The rows that did not change keep their fingerprints.
            rows = std::move(shown_rows);
            for (std::size_t y = 0; y < h; ++y) {
                if (!changed[y]) {
                    may_differ[y] = 0;
                    continue;
                }
                const XXH128_hash_t now = fingerprint(from, static_cast<int>(y));
                may_differ[y] = !XXH128_isEqual(now, rows[y]);
                rows[y] = now;
            }
        } else {
            rows = fingerprints(from);
            if (shown_rows.size() == h)
                for (std::size_t y = 0; y < h; ++y) may_differ[y] = !XXH128_isEqual(rows[y], shown_rows[y]);
        }
        parts = changes(from, shown, may_differ);
    }
    const int k = layout.scale;
    {
        const library_x::Drawing drawing;
        if (whole)
            enlarge(from, screen, layout);
        else
            for (const Part& p : parts) enlarge_part(from, screen, layout, p);
    }
    std::vector<Part> sent;
    if (whole)
        sent.push_back({0, 0, layout.width, layout.height});
    else
        for (const Part& p : parts) sent.push_back({layout.left + p.x * k, layout.top + p.y * k, p.w * k, p.h * k});
    send(sent);
    if (from != shown)
        for (const Part& p : parts) blit(from, shown, p.x, p.y, p.x, p.y, p.w, p.h);
    // `shown` now holds `from`; a whole picture's rows, where not given, are
    // read whole next time.
    if (known)
        shown_rows.assign(known->begin(), known->end());
    else
        shown_rows = std::move(rows);
    whole = false;
    XFlush(d);
}

// `shown` is the picture shown last, whole: every present() leaves it so.
void present_again(const layout::Layout& layout) {
    whole = true;
    present(layout, shown);
}

bool make(bool alone) {
    whole = true;
    sent_shared = false;
    if (picture) return true;
    picture = create_bitmap(640, 480);
    if (!alone) shown = create_bitmap(640, 480);
    if (!picture || (!alone && !shown)) return false;
    blank();
    return true;
}

void drop() {
    for (BITMAP** b : {&picture, &shown}) {
        if (*b) destroy_bitmap(*b);
        *b = nullptr;
    }
}

BITMAP* drawn() { return picture; }

void blank() {
    whole = true;
    for (BITMAP* b : {picture, shown})
        if (b) clear_to_color(b, makecol(0, 0, 0));
}

void enlarge(BITMAP* from, BITMAP* to, const Layout& l) {
    const int black = makecol_depth(bitmap_color_depth(to), 0, 0, 0);
    const int right = l.left + 640 * l.scale, bottom = l.top + 480 * l.scale;
    // The black around the picture, where there is any.
    if (l.top > 0) rectfill(to, 0, 0, to->w - 1, l.top - 1, black);
    if (bottom < to->h) rectfill(to, 0, bottom, to->w - 1, to->h - 1, black);
    if (l.left > 0) rectfill(to, 0, l.top, l.left - 1, bottom - 1, black);
    if (right < to->w) rectfill(to, right, l.top, to->w - 1, bottom - 1, black);
    enlarge_part(from, to, l, {0, 0, 640, 480});
}

namespace {

// changes() for pixels of `bytes` bytes: a comparison of known size is a
// load and a compare, not a call. The picture is looked at in tiles of
// 16 x 16: the tiles in which something changed, side by side in a row of
// tiles, make a run; a run goes on down through the rows of tiles below
// that have one over the same tiles; and each such part is then narrowed
// to the pixels in it that changed. So changes far apart go as parts of
// their own, not as one part around them all, which on a large window
// would send most of the picture for a few particles and a crosshair.
template <int bytes>
std::vector<Part> changes_of(BITMAP* now, BITMAP* before, const std::vector<unsigned char>& may_differ) {
    constexpr int tile = 16;
    // More parts than this go as the one around them all: each part is a
    // request of its own.
    constexpr std::size_t most_parts = 64;
    const int w = now->w, h = now->h;
    const int cols = (w + tile - 1) / tile, rows = (h + tile - 1) / tile;
    const auto differ = [](const unsigned char* a, const unsigned char* b, int x) {
        return std::memcmp(a + x * bytes, b + x * bytes, bytes) != 0;
    };
    std::vector<unsigned char> dirty(static_cast<std::size_t>(cols) * rows, 0);
    bool any = false;
    const auto look = [&](int y) { return may_differ.empty() || may_differ[y]; };
    for (int y = 0; y < h; ++y) {
        if (!look(y)) continue;
        const unsigned char* a = now->line[y];
        const unsigned char* b = before->line[y];
        if (std::memcmp(a, b, static_cast<std::size_t>(w) * bytes) == 0) continue;
        for (int c = 0; c < cols; ++c) {
            const int x = c * tile, n = std::min(tile, w - x);
            if (std::memcmp(a + x * bytes, b + x * bytes, static_cast<std::size_t>(n) * bytes) != 0) {
                dirty[static_cast<std::size_t>(y / tile) * cols + c] = 1;
                any = true;
            }
        }
    }
    if (!any) return {};

    struct Run {
        int c0, c1, r0, r1;  // tiles, inclusive
    };
    std::vector<Run> open, done;
    for (int r = 0; r < rows; ++r) {
        std::vector<Run> next;
        for (int c = 0; c < cols;) {
            if (!dirty[static_cast<std::size_t>(r) * cols + c]) {
                ++c;
                continue;
            }
            int c1 = c;
            while (c1 + 1 < cols && dirty[static_cast<std::size_t>(r) * cols + c1 + 1]) ++c1;
            const auto above = std::find_if(open.begin(), open.end(), [&](const Run& o) { return o.c0 == c && o.c1 == c1; });
            if (above != open.end()) {
                next.push_back({c, c1, above->r0, r});
                open.erase(above);
            } else {
                next.push_back({c, c1, r, r});
            }
            c = c1 + 1;
        }
        done.insert(done.end(), open.begin(), open.end());
        open = std::move(next);
    }
    done.insert(done.end(), open.begin(), open.end());

    std::vector<Part> parts;
    for (const Run& run : done) {
        const int x0 = run.c0 * tile, x1 = std::min((run.c1 + 1) * tile, w) - 1;
        const int y0 = run.r0 * tile, y1 = std::min((run.r1 + 1) * tile, h) - 1;
        int top = -1, bottom = -1, left = x1 + 1, right = x0 - 1;
        for (int y = y0; y <= y1; ++y) {
            if (!look(y)) continue;
            const unsigned char* a = now->line[y];
            const unsigned char* b = before->line[y];
            int l = x0, r = x1;
            while (l <= x1 && !differ(a, b, l)) ++l;
            if (l > x1) continue;
            while (!differ(a, b, r)) --r;
            if (top < 0) top = y;
            bottom = y;
            left = std::min(left, l);
            right = std::max(right, r);
        }
        parts.push_back({left, top, right - left + 1, bottom - top + 1});
    }
    std::sort(parts.begin(), parts.end(), [](const Part& a, const Part& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    if (parts.size() > most_parts) {
        Part all = parts.front();
        for (const Part& p : parts) all = around(all, p);
        parts.assign(1, all);
    }
    return parts;
}

}  // namespace

std::vector<Part> changes(BITMAP* now, BITMAP* before, const std::vector<unsigned char>& may_differ) {
    switch ((bitmap_color_depth(now) + 7) / 8) {
        case 1: return changes_of<1>(now, before, may_differ);
        case 2: return changes_of<2>(now, before, may_differ);
        case 3: return changes_of<3>(now, before, may_differ);
        default: return changes_of<4>(now, before, may_differ);
    }
}

namespace {

// Each pixel of a part of `from` as a k x k square on `to`: the first line
// of a row's squares pixel by pixel, the others copied from it.
template <int bytes>
void enlarge_rows(BITMAP* from, BITMAP* to, const Layout& l, const Part& p) {
    const int k = l.scale;
    const std::size_t wide = static_cast<std::size_t>(p.w) * k * bytes;
    for (int y = p.y; y < p.y + p.h; ++y) {
        const unsigned char* at = from->line[y] + static_cast<std::size_t>(p.x) * bytes;
        unsigned char* first = nullptr;
        for (int i = 0; i < k; ++i) {
            auto* line = reinterpret_cast<unsigned char*>(bmp_write_line(to, l.top + y * k + i)) +
                         static_cast<std::size_t>(l.left + p.x * k) * bytes;
            if (first) {
                std::memcpy(line, first, wide);
                continue;
            }
            unsigned char* out = line;
            for (int x = 0; x < p.w; ++x, at += bytes)
                for (int j = 0; j < k; ++j, out += bytes) std::memcpy(out, at, bytes);
            first = line;
        }
    }
    bmp_unwrite_line(to);
}

}  // namespace

void enlarge_part(BITMAP* from, BITMAP* to, const Layout& l, const Part& p) {
    if (p.w <= 0 || p.h <= 0) return;
    switch ((bitmap_color_depth(from) + 7) / 8) {
        case 1: enlarge_rows<1>(from, to, l, p); break;
        case 2: enlarge_rows<2>(from, to, l, p); break;
        case 3: enlarge_rows<3>(from, to, l, p); break;
        default: enlarge_rows<4>(from, to, l, p); break;
    }
}

}  // namespace picture
