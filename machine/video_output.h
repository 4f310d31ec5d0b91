// What the display hardware puts on the screen, computed from the machine:
// the view page through the display controller's two areas, coloured by the
// palette registers, black while the display is off.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace pc98 {

struct ScreenImage {
    uint8_t index[screen_height][screen_width];  // colour index 0..15 of each dot
    uint8_t rgb[screen_height][screen_width][3]; // 8-bit red, green, blue
};

// The colour indices of line `line` of a page, as stored.
void page_line_indices(const Machine& m, int page, int line, uint8_t* out);
// Line `line` of a page as stored, two dots a byte, the left one in the
// high nibble (screen_width / 2 bytes), as a 4-bit image stores it.
void page_line_packed(const Machine& m, int page, int line, uint8_t* out);
// The colour indices of one page, line by line as stored.
void page_indices(const Machine& m, int page, uint8_t (&out)[screen_height][screen_width]);
// The colour indices of line y (0..399) of what the screen shows, through
// the display areas; 0 below them.
void screen_line_indices(const Machine& m, int y, uint8_t* out);
// Line y of what the screen shows, two dots a byte as page_line_packed
// gives them; 0 below the display areas.
void screen_line_packed(const Machine& m, int y, uint8_t* out);
// The lines the screen shows, through the display areas, and their colours.
void render_screen(const Machine& m, ScreenImage& out);
// One page as it is stored, coloured by the palette registers.
void render_page(const Machine& m, int page, ScreenImage& out);

}  // namespace pc98
