// Dots and plane bytes: a byte column of the four planes B, R, G, E as eight
// colour indices, and whole canvas lines read that way.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The eight dots of one byte column, leftmost first, from its plane bytes.
void plane_bytes_to_dots(uint8_t b, uint8_t r, uint8_t g, uint8_t e, uint8_t* dots);

// Colour c with plane p's bit in bit 0 of byte p.
inline constexpr uint32_t colour_planes[16] = {
    0x00000000, 0x00000001, 0x00000100, 0x00000101, 0x00010000, 0x00010001, 0x00010100, 0x00010101,
    0x01000000, 0x01000001, 0x01000100, 0x01000101, 0x01010000, 0x01010001, 0x01010100, 0x01010101,
};

// Four plane bytes (B, R, G, E) from eight dots, leftmost first; only the
// low four bits of each dot count.
inline void dots_to_plane_bytes(const uint8_t* dots, uint8_t* planes) {
    if constexpr (std::endian::native == std::endian::little) {
        // Dot k in byte k: one multiply gathers bit p of the eight bytes
        // into the top byte, dot 0 highest.
        uint64_t word;
        std::memcpy(&word, dots, sizeof word);
        for (int p = 0; p < 4; ++p)
            planes[p] = uint8_t((((word >> p) & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
    } else {
        uint32_t bits = 0;
        for (int k = 0; k < 8; ++k) bits = bits << 1 | colour_planes[dots[k] & 15];
        for (int p = 0; p < 4; ++p) planes[p] = uint8_t(bits >> (8 * p));
    }
}

// The 640 dots of canvas line y (0..799) into `dots`, selecting that line's
// page for plane memory as read_pixel does.
void read_canvas_line(int16_t y, uint8_t* dots);
