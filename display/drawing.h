// The graphics library's set-up and its work area, and the drawing operations
// that turn commands into parameter blocks and library calls.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t lio_work_size = 5376;
constexpr uint16_t lio_paint_start = 5120;

// The library's work area, from init_graphics_library to release_graphics_library.
extern thread_local constinit uint8_t* lio_work;  // the thread's, as its machine is

int init_graphics_library();  // 0, or -1 (no work area, or the library refused)
void release_graphics_library();

// The paint work area: from lio_paint_start to its last byte, the end of lio_work.
constexpr uint16_t lio_paint_end = lio_work_size - 1;

// Each writes its parameter block at the start of lio_work and makes one
// library call; the values go to the library unchanged, which clips them.
void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour);
void draw_circle(int16_t x, int16_t y, int16_t radius, int16_t colour);
void fill_circle(int16_t x, int16_t y, int16_t radius, int16_t colour);
void draw_oval(int16_t x, int16_t y, int16_t radius_x, int16_t radius_y, int16_t colour);
void fill_oval(int16_t x, int16_t y, int16_t radius_x, int16_t radius_y, int16_t colour);
void paint(int16_t x, int16_t y, int16_t paint_colour, int16_t border_colour);
