// The drawing functions of the graphics library: lines and boxes (A7h),
// circles and ellipses (A8h) and paint (A9h). Each reads its parameter block
// at `block` in the work area, draws into the page selected for plane memory,
// clipped to 640 x 400, and returns AH.
//
// Line block:   +0 x1, +2 y1, +4 x2, +6 y2 (words), +8 colour,
//               +9 kind (0 line, 1 box outline, 2 filled box), +10 style (0).
// Circle block: +0 centre x, +2 centre y, +4 radius x, +6 radius y (words),
//               +8 outline colour, +9 flags (20h filled),
//               +18 fill colour (FFh: the outline colour), read only when filled.
// Paint block:  +0 x, +2 y (words), +4 paint colour, +5 border colour,
//               +6 last byte, +8 first byte of the paint work area (words,
//               offsets in the work area). The work area holds the seeds
//               still to visit, four bytes each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

constexpr uint8_t library_ok = 0;
// unverified: the code the ROM gives for a block it cannot use.
constexpr uint8_t library_bad_parameter = 5;

constexpr uint16_t line_block_size = 11;
constexpr uint16_t circle_block_size = 19;
constexpr uint16_t paint_block_size = 10;
constexpr uint16_t paint_seed_size = 4;

uint8_t library_line(uint8_t* work, size_t work_size, uint16_t block);
uint8_t library_circle(uint8_t* work, size_t work_size, uint16_t block);
uint8_t library_paint(uint8_t* work, size_t work_size, uint16_t block);

}  // namespace pc98
