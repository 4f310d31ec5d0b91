#include "display/plane_dots.h"

#include <array>
#include <cstring>

#include "display/screen.h"
#include "machine/pc98.h"

namespace {

// A plane byte spread into eight bytes, each 0 or 1, dot 0 first; a dot's
// colour is then the four planes' spreads shifted by their plane number.
using Spread = std::array<std::array<uint8_t, 8>, 256>;

constexpr Spread make_spread() {
    Spread table{};
    for (int byte = 0; byte < 256; ++byte)
        for (int k = 0; k < 8; ++k) table[byte][k] = uint8_t((byte >> (7 - k)) & 1);
    return table;
}
constexpr Spread spread = make_spread();

uint64_t spread_of(uint8_t byte) {
    uint64_t word;
    std::memcpy(&word, spread[byte].data(), sizeof word);
    return word;
}

}  // namespace

void plane_bytes_to_dots(uint8_t b, uint8_t r, uint8_t g, uint8_t e, uint8_t* dots) {
    const uint64_t word = spread_of(b) | spread_of(r) << 1 | spread_of(g) << 2 | spread_of(e) << 3;
    std::memcpy(dots, &word, sizeof word);
}

void read_canvas_line(int16_t y, uint8_t* dots) {
    const int16_t line = select_canvas_line(y);
    uint8_t planes[4][80];
    for (int p = 0; p < 4; ++p) pc98::plane_read_block(pc98::plane_segments[p], uint16_t(line * 80), planes[p], 80);
    for (int c = 0; c < 80; ++c)
        plane_bytes_to_dots(planes[0][c], planes[1][c], planes[2][c], planes[3][c], dots + 8 * c);
}
