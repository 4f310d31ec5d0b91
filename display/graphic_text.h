// Graphic text: EMPHAS draws Shift_JIS text in bold, enlarged glyphs of the
// font into the page selected for plane memory, at the position, colour and
// enlargement that GOX, GOY, YPP, COLOR and ZOOM set.
#pragma once

#include <cstdint>

// The thread's, as its machine is.
extern thread_local constinit int16_t text_x;      // left edge of the next glyph; drawing advances it
extern thread_local constinit int16_t text_y;      // top line of the next glyph
extern thread_local constinit int16_t text_color;  // colour index
extern thread_local constinit int16_t text_zoom;   // enlargement 1..10

// Draws the string from *x on line y and advances *x past it, plus `extra`
// after each character.
void draw_text(const char* string, int16_t* x, int16_t y, int16_t colour, int16_t extra);
// One character; `second` is 0 for a one-byte character.
void draw_glyph(uint8_t first, uint8_t second, int16_t x, int16_t y, int16_t colour);
// One zoomed pattern row on line y from dot x.
void draw_glyph_row(uint8_t left, uint8_t right, int16_t x, int16_t y, int16_t colour, bool left_carry,
                    bool right_carry);
// The JIS code of a Shift_JIS pair, 0 for a pair that has none.
uint16_t sjis_to_jis(uint8_t first, uint8_t second);
