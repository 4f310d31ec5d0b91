#include "machine/video_output.h"

#include <bit>
#include <cstring>

namespace pc98 {

namespace {

// A plane byte spread into eight bytes, each 0 or 1, dot 0 in the lowest:
// a byte column's eight colour indices are then the four planes' spreads,
// each shifted by its plane number.
struct Spread {
    uint64_t of[256];
    constexpr Spread() : of{} {
        for (int byte = 0; byte < 256; ++byte)
            for (int k = 0; k < 8; ++k) of[byte] |= uint64_t((byte >> (7 - k)) & 1) << (8 * k);
    }
};
constexpr Spread spread;

// A plane byte spread into four bytes of two dots each, the left dot in the
// high nibble, each dot 0 or 1: the four planes' spreads, each shifted by its
// plane number, are a byte column's eight dots as a 4-bit image stores them.
struct NibbleSpread {
    uint32_t of[256];
    constexpr NibbleSpread() : of{} {
        for (int byte = 0; byte < 256; ++byte)
            for (int k = 0; k < 8; ++k)
                of[byte] |= uint32_t((byte >> (7 - k)) & 1) << (8 * (k / 2) + (k % 2 == 0 ? 4 : 0));
    }
};
constexpr NibbleSpread nibble_spread;

// The page line that screen line y shows through the display areas, or -1
// below them. unverified: addresses past the 400 lines of a page wrap to its
// start.
int shown_page_line(const Machine& m, int y) {
    int top = 0;
    for (const DisplayArea& area : m.gdc.areas) {
        const int lines = area.lines;
        if (y < top + lines) return (static_cast<int>(area.start_word / 40) + y - top) % screen_height;
        top += lines;
    }
    return -1;
}

}  // namespace

void page_line_indices(const Machine& m, int page, int line, uint8_t* out) {
    const auto& planes = m.planes[page & 1];
    const int base = line * 80;
    for (int xb = 0; xb < 80; ++xb) {
        const uint64_t word = spread.of[planes[0][base + xb]] | spread.of[planes[1][base + xb]] << 1 |
                              spread.of[planes[2][base + xb]] << 2 | spread.of[planes[3][base + xb]] << 3;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + xb * 8, &word, sizeof word);
        } else {
            for (int k = 0; k < 8; ++k) out[xb * 8 + k] = uint8_t(word >> (8 * k));
        }
    }
}

namespace {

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
    for (int y = 0; y < screen_height; ++y) page_line_indices(m, page, y, out[y]);
}

void page_line_packed(const Machine& m, int page, int line, uint8_t* out) {
    const auto& planes = m.planes[page & 1];
    const int base = line * 80;
    for (int xb = 0; xb < 80; ++xb) {
        const uint32_t word = nibble_spread.of[planes[0][base + xb]] | nibble_spread.of[planes[1][base + xb]] << 1 |
                              nibble_spread.of[planes[2][base + xb]] << 2 | nibble_spread.of[planes[3][base + xb]] << 3;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out + xb * 4, &word, sizeof word);
        } else {
            for (int k = 0; k < 4; ++k) out[xb * 4 + k] = uint8_t(word >> (8 * k));
        }
    }
}

void screen_line_indices(const Machine& m, int y, uint8_t* out) {
    if (const int line = shown_page_line(m, y); line >= 0)
        page_line_indices(m, m.view_page, line, out);
    else
        std::memset(out, 0, screen_width);
}

void screen_line_packed(const Machine& m, int y, uint8_t* out) {
    if (const int line = shown_page_line(m, y); line >= 0)
        page_line_packed(m, m.view_page, line, out);
    else
        std::memset(out, 0, screen_width / 2);
}

void render_screen(const Machine& m, ScreenImage& out) {
    for (int y = 0; y < screen_height; ++y) screen_line_indices(m, y, out.index[y]);
    colour(m, out);
    if (!m.gdc.display_on) std::memset(out.rgb, 0, sizeof out.rgb);
}

void render_page(const Machine& m, int page, ScreenImage& out) {
    page_indices(m, page, out.index);
    colour(m, out);
}

}  // namespace pc98
