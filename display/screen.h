// The screen model: two pages of four planes, the page shown and the page
// drawn on, the 800-line canvas over both pages, and the save area.
#pragma once

#include <cstdint>

struct SaveArea {
    int16_t tx;  // left
    int16_t ty;  // top
    int16_t bx;  // right
    int16_t by;  // bottom
};

// The thread's, as its machine is.
extern thread_local constinit SaveArea save_area;
extern thread_local constinit uint8_t view_page;
extern thread_local constinit uint8_t draw_page;

constexpr int16_t canvas_lines = 800;

// Canvas line y: lines 0..399 are draw_page, 400..799 the other page. Selects
// that page for plane memory and returns the line within it.
int16_t select_canvas_line(int16_t y);

void pset(int16_t x, int16_t y, int16_t colour);
uint8_t read_pixel(int16_t x, int16_t y);  // 16 outside the canvas
void set_tile_colour(int16_t colour);
void clear_graphics();
