#include "convert/canvas_image.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "display/screen.h"
#include "machine/pc98.h"

static_assert(std::endian::native == std::endian::little, "the dot spread lays dots out in little-endian words");

namespace {

constexpr int line_bytes = 80;
constexpr int page_lines = 400;
constexpr int plane_bytes = line_bytes * page_lines;

// The four planes of both pages, canvas lines 0..799 one behind the other.
struct CanvasPlanes {
    std::vector<uint8_t> planes[4];

    CanvasPlanes() {
        for (auto& plane : planes) plane.assign(2 * plane_bytes, 0);
    }
    uint8_t* line(int plane, int y) { return planes[plane].data() + y * line_bytes; }
};

// A plane byte as eight dot bytes of 0 or 1, the leftmost dot (bit 7) in
// the lowest address.
constexpr std::array<uint64_t, 256> make_dot_spread() {
    std::array<uint64_t, 256> table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int dot = 0; dot < 8; ++dot)
            if (byte >> (7 - dot) & 1) table[size_t(byte)] |= uint64_t(1) << (8 * dot);
    return table;
}
constexpr std::array<uint64_t, 256> dot_spread = make_dot_spread();

uint8_t canvas_page(int half) { return uint8_t(half == 0 ? draw_page : 1 - draw_page); }

}  // namespace

IndexImage read_canvas(int x1, int y1, int x2, int y2, int row_step) {
    IndexImage image;
    if (x2 < x1 || y2 < y1) return image;
    CanvasPlanes canvas;
    for (int half = 0; half < 2; ++half) {
        pc98::select_draw_page(canvas_page(half));
        for (int p = 0; p < 4; ++p)
            pc98::plane_read_block(pc98::plane_segments[p], 0, canvas.line(p, half * page_lines), plane_bytes);
    }
    pc98::select_draw_page(draw_page);
    image.width = x2 - x1 + 1;
    image.height = (y2 - y1) / row_step + 1;
    image.dots.resize(size_t(image.width) * size_t(image.height));
    // Whole byte columns are spread eight dots at a time, then the rectangle's
    // dots are copied out of the row.
    const int first = x1 / 8, last = x2 / 8;
    std::vector<uint8_t> row(size_t(last - first + 1) * 8);
    uint8_t* out = image.dots.data();
    for (int y = y1; y <= y2; y += row_step) {
        for (int c = first; c <= last; ++c) {
            uint64_t dots = 0;
            for (int p = 0; p < 4; ++p) dots |= dot_spread[canvas.line(p, y)[c]] << p;
            std::memcpy(row.data() + size_t(c - first) * 8, &dots, 8);
        }
        std::memcpy(out, row.data() + (x1 - first * 8), size_t(image.width));
        out += image.width;
    }
    return image;
}

void place_on_canvas(const IndexImage& image, int x, int y) {
    CanvasPlanes canvas;
    for (int row = 0; row < image.height && y + row < 2 * page_lines; ++row) {
        const uint8_t* dots = image.dots.data() + size_t(row) * size_t(image.width);
        for (int column = 0; column < image.width && x + column < line_bytes * 8; ++column) {
            int dx = x + column;
            uint8_t bit = uint8_t(0x80 >> (dx & 7));
            for (int p = 0; p < 4; ++p)
                if (dots[column] >> p & 1) canvas.line(p, y + row)[dx >> 3] |= bit;
        }
    }
    for (int half = 0; half < 2; ++half) {
        pc98::select_draw_page(canvas_page(half));
        for (int p = 0; p < 4; ++p)
            pc98::plane_write_block(pc98::plane_segments[p], 0, canvas.line(p, half * page_lines), plane_bytes);
    }
    pc98::select_draw_page(draw_page);
}

IndexImage enlarged(const IndexImage& image, int scale, bool aspect_4_3) {
    if (scale == 1 && !aspect_4_3) return image;
    IndexImage out;
    out.width = image.width * scale;
    long rows = long(image.height) * scale;
    out.height = int(aspect_4_3 ? (rows * 6 + 2) / 5 : rows);
    out.dots.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y) {
        int source_y = int(long(y) * image.height / out.height);
        const uint8_t* from = image.dots.data() + size_t(source_y) * size_t(image.width);
        uint8_t* to = out.dots.data() + size_t(y) * size_t(out.width);
        for (int x = 0; x < out.width; ++x) to[x] = from[x / scale];
    }
    return out;
}
