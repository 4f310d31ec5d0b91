// Graphic text: the position, colour and enlargement of the next glyph that
// EMPHAS draws into the graphics screen.
#pragma once

#include <cstdint>

extern int16_t text_x;      // left edge of the next glyph; drawing advances it
extern int16_t text_y;      // top line of the next glyph
extern int16_t text_color;  // colour index
extern int16_t text_zoom;   // enlargement 1..10
