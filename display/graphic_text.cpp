#include "display/graphic_text.h"

#include <cstring>

#include "display/screen.h"
#include "machine/font_rom.h"
#include "host/host_text.h"
#include "machine/pc98.h"

constinit thread_local int16_t text_x = 0;
constinit thread_local int16_t text_y = 0;
constinit thread_local int16_t text_color = 15;
constinit thread_local int16_t text_zoom = 1;

namespace {

constexpr int max_zoom = 10;
// 8 + 8 + 1 columns at the largest enlargement, in bytes.
constexpr int row_bytes = (17 * max_zoom + 7) / 8;

struct BitString {
    uint8_t bytes[row_bytes] = {};
    int length = 0;  // bits
    void push(bool bit, int times) {
        for (int i = 0; i < times && length < row_bytes * 8; ++i, ++length)
            if (bit) bytes[length / 8] |= static_cast<uint8_t>(0x80 >> (length % 8));
    }
    void push_byte(uint8_t byte, int zoom) {
        for (int bit = 7; bit >= 0; --bit) push((byte >> bit) & 1, zoom);
    }
};

int zoom() { return text_zoom < 1 ? 1 : text_zoom > max_zoom ? max_zoom : text_zoom; }

}  // namespace

uint16_t sjis_to_jis(uint8_t first, uint8_t second) {
    const bool first_ok = (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEF);
    if (!first_ok || second < 0x40 || second > 0xFC || second == 0x7F) return 0;
    unsigned row = (first >= 0xE0 ? first - 0x40 : first) - 0x81;
    unsigned hi = row * 2 + 0x21, lo;
    if (second >= 0x9F) {
        ++hi;
        lo = second - 0x9F + 0x21;
    } else {
        lo = second - 0x40 + 0x21 - (second >= 0x80 ? 1 : 0);
    }
    return static_cast<uint16_t>(hi << 8 | lo);
}

void draw_glyph_row(uint8_t left, uint8_t right, int16_t x, int16_t y, int16_t colour, bool left_carry,
                    bool right_carry) {
    if (x < 0 || x > 639 || y < 0 || y > 399) return;
    const int z = zoom();
    BitString bits;
    bits.push_byte(left, z);
    bits.push_byte(static_cast<uint8_t>(right | (left_carry ? 0x80 : 0)), z);
    if (right_carry) bits.push(true, z);

    pc98::disable_interrupts();
    pc98::set_charger_mode(pc98::charger_rmw);
    set_tile_colour(colour);
    const int shift = x % 8, first_column = x / 8;
    const int used = (bits.length + 7) / 8;
    for (int k = 0; k <= used; ++k) {
        // Byte column first_column + k gets byte k shifted right and what byte k-1 shifted out.
        const int column = first_column + k;
        if (column > 79) break;
        unsigned value = (k < used ? bits.bytes[k] >> shift : 0) |
                         (k > 0 && shift ? (bits.bytes[k - 1] << (8 - shift)) & 0xFF : 0);
        if (value) pc98::plane_write(pc98::plane_segment_b, static_cast<uint16_t>(y * 80 + column), static_cast<uint8_t>(value));
    }
    pc98::set_charger_mode(pc98::charger_off);
    pc98::enable_interrupts();
}

void draw_glyph(uint8_t first, uint8_t second, int16_t x, int16_t y, int16_t colour) {
    uint8_t pattern[pc98::font_pattern_bytes] = {};
    pattern[0] = 2;
    pattern[1] = second ? 2 : 1;
    pc98::read_font_pattern(second ? sjis_to_jis(first, second) : static_cast<uint16_t>(0x8000 + first), pattern);
    const bool wide = pattern[1] != 1;
    const int count = wide ? 32 : 16;
    bool carry[32];
    for (int i = 0; i < count; ++i) {
        uint8_t& b = pattern[2 + i];
        carry[i] = b & 1;
        b = static_cast<uint8_t>(b | (b >> 1));  // bold: every dot also paints its right neighbour
    }
    const int z = zoom();
    for (int row = 0; row < 16; ++row)
        for (int rep = 0; rep < z; ++rep) {
            const int line = y + row * z + rep;
            if (line > 399) return;  // every further line is below the page too
            if (wide)
                draw_glyph_row(pattern[2 + 2 * row], pattern[3 + 2 * row], x, static_cast<int16_t>(line), colour,
                               carry[2 * row], carry[2 * row + 1]);
            else
                draw_glyph_row(pattern[2 + row], 0, x, static_cast<int16_t>(line), colour, carry[row], false);
        }
}

void draw_text(const char* string, int16_t* x, int16_t y, int16_t colour, int16_t extra) {
    int position = *x;
    const int z = zoom();
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(string); *c; ++c) {
        if (pc98::sjis_lead_byte(*c) && c[1]) {
            draw_glyph(c[0], c[1], static_cast<int16_t>(position), y, colour);
            position += 8 * z;
            ++c;
        } else {
            draw_glyph(*c, 0, static_cast<int16_t>(position), y, colour);
        }
        position += 9 * z + extra;
    }
    *x = static_cast<int16_t>(position);
}
