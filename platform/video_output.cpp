#include "platform/video_output.h"

#include <cstring>

namespace pc98 {

namespace {

void line_indices(const Machine& m, int page, int line, uint8_t* out) {
    const auto& planes = m.planes[page & 1];
    const int base = line * 80;
    for (int xb = 0; xb < 80; ++xb) {
        const uint8_t b = planes[0][base + xb], r = planes[1][base + xb], g = planes[2][base + xb],
                      e = planes[3][base + xb];
        for (int bit = 0; bit < 8; ++bit) {
            const int shift = 7 - bit;
            out[xb * 8 + bit] = static_cast<uint8_t>(((b >> shift) & 1) | (((r >> shift) & 1) << 1) |
                                                     (((g >> shift) & 1) << 2) | (((e >> shift) & 1) << 3));
        }
    }
}

void colour(const Machine& m, ScreenImage& out) {
    for (int y = 0; y < screen_height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const uint8_t i = out.index[y][x];
            // 4-bit components to 8 bits: 15 x 17 = 255.
            out.rgb[y][x][0] = static_cast<uint8_t>(m.palette.red[i] * 17);
            out.rgb[y][x][1] = static_cast<uint8_t>(m.palette.green[i] * 17);
            out.rgb[y][x][2] = static_cast<uint8_t>(m.palette.blue[i] * 17);
        }
}

}  // namespace

void page_indices(const Machine& m, int page, uint8_t (&out)[screen_height][screen_width]) {
    for (int y = 0; y < screen_height; ++y) line_indices(m, page, y, out[y]);
}

void render_screen(const Machine& m, ScreenImage& out) {
    std::memset(&out, 0, sizeof out);
    int y = 0;
    // unverified: addresses past the 400 lines of a page wrap to its start.
    for (const DisplayArea& area : m.gdc.areas) {
        const int first = static_cast<int>(area.start_word / 40);
        for (int i = 0; i < area.lines && y < screen_height; ++i, ++y)
            line_indices(m, m.view_page, (first + i) % screen_height, out.index[y]);
    }
    colour(m, out);
    if (!m.gdc.display_on) std::memset(out.rgb, 0, sizeof out.rgb);
}

void render_page(const Machine& m, int page, ScreenImage& out) {
    page_indices(m, page, out.index);
    colour(m, out);
}

}  // namespace pc98
