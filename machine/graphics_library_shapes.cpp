// The graphics library's drawing: shapes rasterised with the usual integer
// algorithms (Bresenham lines, midpoint ellipses, scanline seed fill) straight
// into plane memory of the page selected for drawing.
#include "machine/graphics_library_shapes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/machine.h"
#include "machine/monitor_hooks.h"

namespace pc98 {

namespace {

constexpr int last_x = screen_width - 1;
constexpr int last_y = screen_height - 1;
constexpr int line_bytes = screen_width / 8;

using Page = uint8_t[plane_count][plane_bytes];

// The page a shape is drawn onto, once for each shape.
Page& drawing_page() {
    note_plane_write();
    return machine->planes[machine->access_page & 1];
}

int word_at(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// A block the library can read whole, or nullptr.
const uint8_t* block_at(const uint8_t* work, size_t work_size, uint16_t block, uint16_t size) {
    if (!work || size_t{block} + size > work_size) return nullptr;
    return work + block;
}

void write_masked(uint8_t& byte, uint8_t mask, bool set) {
    if (set)
        byte = static_cast<uint8_t>(byte | mask);
    else
        byte = static_cast<uint8_t>(byte & ~mask);
}

// Sets dots x0..x1 of line y to the colour; the parts off the screen are dropped.
void span(Page& page, int y, int x0, int x1, uint8_t colour) {
    if (y < 0 || y > last_y) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, last_x);
    if (x0 > x1) return;
    const int first = x0 / 8, last = x1 / 8;
    const uint8_t left = static_cast<uint8_t>(0xFF >> (x0 % 8));
    const uint8_t right = static_cast<uint8_t>(0xFF << (7 - x1 % 8));
    for (int k = 0; k < plane_count; ++k) {
        uint8_t* row = page[k] + y * line_bytes;
        const bool set = (colour >> k) & 1;
        if (first == last) {
            write_masked(row[first], left & right, set);
            continue;
        }
        write_masked(row[first], left, set);
        std::memset(row + first + 1, set ? 0xFF : 0x00, static_cast<size_t>(last - first - 1));
        write_masked(row[last], right, set);
    }
}

void dot(Page& page, int x, int y, uint8_t colour) { span(page, y, x, x, colour); }

void line(Page& page, int x1, int y1, int x2, int y2, uint8_t colour) {
    if (y1 == y2) {
        span(page, y1, std::min(x1, x2), std::max(x1, x2), colour);
        return;
    }
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        dot(page, x1, y1, colour);
        if (x1 == x2 && y1 == y2) return;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void box_outline(Page& page, int left, int top, int right, int bottom, uint8_t colour) {
    span(page, top, left, right, colour);
    span(page, bottom, left, right, colour);
    for (int y = std::max(top + 1, 0); y < bottom && y <= last_y; ++y) {
        dot(page, left, y, colour);
        dot(page, right, y, colour);
    }
}

void filled_box(Page& page, int left, int top, int right, int bottom, uint8_t colour) {
    for (int y = std::max(top, 0); y <= bottom && y <= last_y; ++y) span(page, y, left, right, colour);
}

// Midpoint ellipse: calls visit(x, y) for the dots of the first quadrant's
// outline, from (0, ry) to (rx, 0), y never rising and x never falling.
// The arithmetic is scaled by 4 to stay in integers; with radii up to 32767
// every term stays below 2^63.
template <class Visit>
void walk_ellipse(int64_t rx, int64_t ry, Visit outline) {
    int64_t widest = 0;
    auto visit = [&](int64_t x, int64_t y) {
        widest = x;
        outline(x, y);
    };
    const int64_t a2 = rx * rx, b2 = ry * ry;
    int64_t x = 0, y = ry;
    int64_t px = 0, py = 2 * a2 * y;
    int64_t p = 4 * b2 - 4 * a2 * ry + a2;
    while (px < py) {
        visit(x, y);
        ++x;
        px += 2 * b2;
        if (p < 0) {
            p += 4 * (b2 + px);
        } else {
            --y;
            py -= 2 * a2;
            p += 4 * (b2 + px - py);
        }
    }
    p = b2 * (2 * x + 1) * (2 * x + 1) - 4 * a2 * b2 + 4 * a2 * (y - 1) * (y - 1);
    while (y >= 0) {
        visit(x, y);
        --y;
        py -= 2 * a2;
        if (p > 0) {
            p += 4 * (a2 - py);
        } else {
            ++x;
            px += 2 * b2;
            p += 4 * (a2 - py + px);
        }
    }
    // Flat ellipses leave the first region on the last line short of rx;
    // the outline still reaches the dots rx left and right of the centre.
    while (widest < rx) visit(widest + 1, 0);
}

void ellipse_outline(Page& page, int cx, int cy, int rx, int ry, uint8_t colour) {
    walk_ellipse(rx, ry, [&](int64_t x, int64_t y) {
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        dot(page, cx + ix, cy + iy, colour);
        dot(page, cx - ix, cy + iy, colour);
        dot(page, cx + ix, cy - iy, colour);
        dot(page, cx - ix, cy - iy, colour);
    });
}

// Fills every line of the ellipse out to the outline's widest dot on it, so
// the fill covers the outline that the same radii draw.
void ellipse_fill(Page& page, int cx, int cy, int rx, int ry, uint8_t colour) {
    int64_t row = ry, widest = 0;
    auto fill_row = [&](int64_t y, int64_t half) {
        const int iy = static_cast<int>(y), ih = static_cast<int>(half);
        span(page, cy - iy, cx - ih, cx + ih, colour);
        if (iy != 0) span(page, cy + iy, cx - ih, cx + ih, colour);
    };
    walk_ellipse(rx, ry, [&](int64_t x, int64_t y) {
        if (y != row) {
            fill_row(row, widest);
            row = y;
        }
        widest = x;
    });
    fill_row(row, widest);
}

// Scanline seed fill over the dots that are not of the border colour. The
// seeds wait in the caller's work area; when it is full a seed is dropped
// and a sweep over the screen later finds every dot that was missed, so the
// fill is complete whatever room the work area has.
class Paint {
public:
    Paint(Page& page, uint8_t* stack, unsigned capacity, uint8_t paint, uint8_t border)
        : page_(page), stack_(stack), capacity_(capacity), paint_(paint), border_(border) {
        std::memset(filled_, 0, plane_bytes);
    }

    void run(int x, int y) {
        push(x, y);
        drain();
        while (lost_) {
            lost_ = false;
            sweep();
        }
    }

private:
    bool filled(int x, int y) const { return filled_[y * line_bytes + x / 8] & (0x80 >> (x % 8)); }
    bool fillable(int x, int y) const { return fillable_bits(y, x / 8) & (0x80 >> (x % 8)); }

    // The dots of byte column c of line y that are neither filled nor of the
    // border colour, a bit each as in a plane.
    uint8_t fillable_bits(int y, int c) const {
        const int offset = y * line_bytes + c;
        uint8_t border = 0xFF;
        for (int k = 0; k < plane_count; ++k)
            border &= (border_ >> k) & 1 ? page_[k][offset] : static_cast<uint8_t>(~page_[k][offset]);
        return static_cast<uint8_t>(~(filled_[offset] | border));
    }

    // fillable_bits of byte columns c..c+7 at once, column c in the lowest byte.
    uint64_t fillable_word(int y, int c) const {
        const int offset = y * line_bytes + c;
        uint64_t border = ~uint64_t{0}, word;
        for (int k = 0; k < plane_count; ++k) {
            std::memcpy(&word, &page_[k][offset], sizeof word);
            border &= (border_ >> k) & 1 ? word : ~word;
        }
        std::memcpy(&word, &filled_[offset], sizeof word);
        return ~(word | border);
    }

    bool push(int x, int y) {
        if (count_ == capacity_) {
            lost_ = true;
            return false;
        }
        uint8_t* seed = stack_ + size_t{count_} * paint_seed_size;
        seed[0] = static_cast<uint8_t>(x);
        seed[1] = static_cast<uint8_t>(x >> 8);
        seed[2] = static_cast<uint8_t>(y);
        seed[3] = static_cast<uint8_t>(y >> 8);
        ++count_;
        return true;
    }

    void drain() {
        while (count_ > 0) {
            --count_;
            const uint8_t* seed = stack_ + size_t{count_} * paint_seed_size;
            fill_span_at(seed[0] | (seed[1] << 8), seed[2] | (seed[3] << 8));
        }
    }

    // The leftmost dot of the fillable run through fillable dot x of line y.
    int run_start(int x, int y) const {
        int c = x / 8;
        // Dots 0..d of a byte are its bits 7..7-d; the blocked dot nearest x
        // on its left is the lowest blocked bit above x's.
        uint8_t blocked = static_cast<uint8_t>(~fillable_bits(y, c) & (0xFF00 >> (x % 8)));
        while (!blocked) {
            if (c == 0) return 0;
            while (c >= 8 && fillable_word(y, c - 8) == ~uint64_t{0}) c -= 8;
            if (c == 0) return 0;
            blocked = static_cast<uint8_t>(~fillable_bits(y, --c));
        }
        return c * 8 + 7 - std::countr_zero(blocked) + 1;
    }

    // The rightmost dot of that run.
    int run_end(int x, int y) const {
        int c = x / 8;
        uint8_t blocked = static_cast<uint8_t>(~fillable_bits(y, c) & (0x7F >> (x % 8)));
        while (!blocked) {
            while (c + 8 < line_bytes && fillable_word(y, c + 1) == ~uint64_t{0}) c += 8;
            if (c == line_bytes - 1) return last_x;
            blocked = static_cast<uint8_t>(~fillable_bits(y, ++c));
        }
        return c * 8 + std::countl_zero(blocked) - 1;
    }

    void fill_span_at(int x, int y) {
        if (!fillable(x, y)) return;
        const int left = run_start(x, y), right = run_end(x, y);
        span(page_, y, left, right, paint_);
        const int first = left / 8, last = right / 8;
        const uint8_t head = static_cast<uint8_t>(0xFF >> (left % 8));
        const uint8_t tail = static_cast<uint8_t>(0xFF << (7 - right % 8));
        uint8_t* row = filled_ + y * line_bytes;
        if (first == last) {
            row[first] |= head & tail;
        } else {
            row[first] |= head;
            std::memset(row + first + 1, 0xFF, static_cast<size_t>(last - first - 1));
            row[last] |= tail;
        }
        if (y > 0) seed_runs(left, right, y - 1);
        if (y < last_y) seed_runs(left, right, y + 1);
    }

    // One seed for each run of fillable dots of line y between left and
    // right, at the run's first dot, from left to right.
    void seed_runs(int left, int right, int y) {
        const int first = left / 8, last = right / 8;
        uint8_t before = 0;  // the dot left of the byte, when it is in the range and fillable
        for (int c = first; c <= last; ++c) {
            // Eight columns at once while none of them has a fillable dot.
            if (c > first && c + 8 <= last && fillable_word(y, c) == 0) {
                before = 0;
                c += 7;
                continue;
            }
            uint8_t bits = fillable_bits(y, c);
            if (c == first) bits &= static_cast<uint8_t>(0xFF >> (left % 8));
            if (c == last) bits &= static_cast<uint8_t>(0xFF << (7 - right % 8));
            uint8_t starts = static_cast<uint8_t>(bits & ~(bits >> 1 | before << 7));
            while (starts) {
                const int dot = std::countl_zero(starts);
                push(c * 8 + dot, y);
                starts = static_cast<uint8_t>(starts & ~(0x80 >> dot));
            }
            before = bits & 1;
        }
    }

    bool next_to_filled(int x, int y) const {
        return (x > 0 && filled(x - 1, y)) || (x < last_x && filled(x + 1, y)) || (y > 0 && filled(x, y - 1)) ||
               (y < last_y && filled(x, y + 1));
    }

    void sweep() {
        for (int y = 0; y <= last_y; ++y)
            for (int x = 0; x <= last_x; ++x) {
                if (!fillable(x, y) || !next_to_filled(x, y)) continue;
                if (!push(x, y)) {
                    drain();
                    push(x, y);
                }
            }
        drain();
    }

    Page& page_;
    uint8_t* stack_;
    unsigned capacity_;
    unsigned count_ = 0;
    bool lost_ = false;
    uint8_t paint_, border_;
    uint8_t* filled_ = filled_of_thread();  // a bit per dot, laid out as a plane

    // The thread's, taken at its first fill: too large to be in every
    // thread's own storage from the start.
    static uint8_t* filled_of_thread() {
        thread_local std::unique_ptr<uint8_t[]> filled;
        if (!filled) filled = std::make_unique<uint8_t[]>(plane_bytes);
        return filled.get();
    }
};

}  // namespace

uint8_t library_line(uint8_t* work, size_t work_size, uint16_t block) {
    const uint8_t* b = block_at(work, work_size, block, line_block_size);
    if (!b) return library_bad_parameter;
    const int x1 = word_at(b), y1 = word_at(b + 2), x2 = word_at(b + 4), y2 = word_at(b + 6);
    const uint8_t colour = b[8], kind = b[9];
    if (colour > 15 || kind > 2) return library_bad_parameter;
    Page& page = drawing_page();
    const int left = std::min(x1, x2), right = std::max(x1, x2);
    const int top = std::min(y1, y2), bottom = std::max(y1, y2);
    switch (kind) {
    case 0: line(page, x1, y1, x2, y2, colour); break;
    case 1: box_outline(page, left, top, right, bottom, colour); break;
    case 2: filled_box(page, left, top, right, bottom, colour); break;
    }
    return library_ok;
}

uint8_t library_circle(uint8_t* work, size_t work_size, uint16_t block) {
    const uint8_t* b = block_at(work, work_size, block, circle_block_size);
    if (!b) return library_bad_parameter;
    const int cx = word_at(b), cy = word_at(b + 2), rx = word_at(b + 4), ry = word_at(b + 6);
    const uint8_t colour = b[8];
    const bool filled = b[9] & 0x20;
    const uint8_t fill_colour = b[18] == 0xFF ? colour : b[18];
    if (rx < 0 || ry < 0 || colour > 15 || (filled && fill_colour > 15)) return library_bad_parameter;
    Page& page = drawing_page();
    if (filled) ellipse_fill(page, cx, cy, rx, ry, fill_colour);
    ellipse_outline(page, cx, cy, rx, ry, colour);
    return library_ok;
}

uint8_t library_paint(uint8_t* work, size_t work_size, uint16_t block) {
    const uint8_t* b = block_at(work, work_size, block, paint_block_size);
    if (!b) return library_bad_parameter;
    const int x = word_at(b), y = word_at(b + 2);
    const uint8_t paint = b[4], border = b[5];
    const unsigned last = static_cast<uint16_t>(word_at(b + 6)), first = static_cast<uint16_t>(word_at(b + 8));
    if (paint > 15 || border > 15) return library_bad_parameter;
    // The seeds must stay inside the work area and off the block being read.
    if (first > last || last >= work_size || (first < size_t{block} + paint_block_size && last >= block))
        return library_bad_parameter;
    const unsigned capacity = (last - first + 1) / paint_seed_size;
    if (capacity == 0) return library_bad_parameter;
    if (x < 0 || x > last_x || y < 0 || y > last_y) return library_ok;
    Paint(drawing_page(), work + first, capacity, paint, border).run(x, y);
    return library_ok;
}

}  // namespace pc98
