#include "picture/canvas.h"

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

std::vector<uint8_t> canvas_dots(int x1, int y1, int x2, int y2, int row_step) {
    if (x2 < x1 || y2 < y1 || x1 < 0 || y1 < 0 || x2 >= line_bytes * 8 || y2 >= 2 * page_lines || row_step < 1)
        return {};
    const int width = x2 - x1 + 1;
    const int height = (y2 - y1) / row_step + 1;
    std::vector<uint8_t> dots(size_t(width) * size_t(height));
    // Only the rectangle's byte columns of its lines are read off the
    // planes; they are spread eight dots at a time, then the rectangle's
    // dots are copied out of the row.
    const int first = x1 / 8, last = x2 / 8, columns = last - first + 1;
    uint8_t bytes[4][line_bytes];
    std::vector<uint8_t> row(size_t(columns) * 8);
    uint8_t* out = dots.data();
    int page = -1;
    for (int y = y1; y <= y2; y += row_step) {
        const int half = y / page_lines;
        if (half != page) pc98::select_draw_page(canvas_page(page = half));
        const uint16_t offset = uint16_t((y - half * page_lines) * line_bytes + first);
        for (int p = 0; p < 4; ++p) pc98::plane_read_block(pc98::plane_segments[p], offset, bytes[p], uint32_t(columns));
        for (int c = 0; c < columns; ++c) {
            uint64_t spread = 0;
            for (int p = 0; p < 4; ++p) spread |= dot_spread[bytes[p][c]] << p;
            std::memcpy(row.data() + size_t(c) * 8, &spread, 8);
        }
        std::memcpy(out, row.data() + (x1 - first * 8), size_t(width));
        out += width;
    }
    pc98::select_draw_page(draw_page);
    return dots;
}

void place_on_canvas(const uint8_t* dots, int width, int height, int x, int y, int row_repeat) {
    CanvasPlanes canvas;
    for (int row = 0; row < height; ++row) {
        const uint8_t* from = dots + size_t(row) * size_t(width);
        for (int copy = 0; copy < row_repeat; ++copy) {
            const int line = y + row * row_repeat + copy;
            if (line < 0 || line >= 2 * page_lines) continue;
            for (int column = 0; column < width; ++column) {
                const int dx = x + column;
                if (dx < 0 || dx >= line_bytes * 8) continue;
                const uint8_t bit = uint8_t(0x80 >> (dx & 7));
                for (int p = 0; p < 4; ++p)
                    if (from[column] >> p & 1) canvas.line(p, line)[dx >> 3] |= bit;
            }
        }
    }
    for (int half = 0; half < 2; ++half) {
        pc98::select_draw_page(canvas_page(half));
        for (int p = 0; p < 4; ++p)
            pc98::plane_write_block(pc98::plane_segments[p], 0, canvas.line(p, half * page_lines), plane_bytes);
    }
    pc98::select_draw_page(draw_page);
}
