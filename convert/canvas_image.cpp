#include "convert/canvas_image.h"

#include <cstddef>

#include "display/screen.h"
#include "platform/pc98.h"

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
    uint8_t* out = image.dots.data();
    for (int y = y1; y <= y2; y += row_step) {
        const uint8_t* b = canvas.line(0, y);
        const uint8_t* r = canvas.line(1, y);
        const uint8_t* g = canvas.line(2, y);
        const uint8_t* e = canvas.line(3, y);
        for (int x = x1; x <= x2; ++x) {
            int byte = x >> 3, shift = 7 - (x & 7);
            *out++ = uint8_t((b[byte] >> shift & 1) | (r[byte] >> shift & 1) << 1 | (g[byte] >> shift & 1) << 2 |
                             (e[byte] >> shift & 1) << 3);
        }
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
