#include "display/drawing.h"

#include "console/memory.h"
#include "machine/graphics_library.h"
#include "machine/pc98.h"

constinit thread_local uint8_t* lio_work = nullptr;

namespace {

constexpr uint8_t lio_initialise = 0xA0;
constexpr uint8_t lio_screen = 0xA1;
constexpr uint8_t lio_colour = 0xA3;

uint8_t call_library(uint8_t function) {
    return pc98::graphics_library_call(function, lio_work, lio_work_size, 0);
}

}  // namespace

int init_graphics_library() {
    pc98::install_library_vectors();
    lio_work = static_cast<uint8_t*>(alloc_buffer(lio_work_size));
    if (!lio_work) return -1;
    if (call_library(lio_initialise) != 0) return -1;
    // Screen block: 640 x 400, both pages, 16 colours.
    lio_work[0] = 3;
    lio_work[1] = 0xFF;
    lio_work[2] = 0;
    lio_work[3] = 0xFF;
    call_library(lio_screen);
    // Colour block: byte 0 still holds 3; the 16-colour analog palette.
    lio_work[1] = 0xFF;
    lio_work[2] = 0xFF;
    lio_work[3] = 0xFF;
    lio_work[4] = 2;
    call_library(lio_colour);
    pc98::set_text_display();
    return 0;
}

void release_graphics_library() {
    release_buffer(lio_work);
    lio_work = nullptr;
}

namespace {

constexpr uint8_t lio_line = 0xA7;
constexpr uint8_t lio_circle = 0xA8;
constexpr uint8_t lio_paint = 0xA9;

constexpr uint8_t line_kind_line = 0;
constexpr uint8_t line_kind_box = 1;
constexpr uint8_t line_kind_filled_box = 2;
constexpr uint8_t circle_outline = 0x00;
constexpr uint8_t circle_filled = 0x20;

void put_word(uint16_t offset, int16_t value) {
    lio_work[offset] = static_cast<uint8_t>(value);
    lio_work[offset + 1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}

void put_byte(uint16_t offset, int16_t value) { lio_work[offset] = static_cast<uint8_t>(value); }

void line_call(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour, uint8_t kind) {
    put_word(0, x1);
    put_word(2, y1);
    put_word(4, x2);
    put_word(6, y2);
    put_byte(8, colour);
    put_byte(9, kind);
    put_byte(10, 0);
    call_library(lio_line);
}

// Bytes 10..17 are left as the previous call left them; byte 18 only for fills.
void circle_call(int16_t x, int16_t y, int16_t rx, int16_t ry, int16_t colour, uint8_t flags) {
    put_word(0, x);
    put_word(2, y);
    put_word(4, rx);
    put_word(6, ry);
    put_byte(8, colour);
    put_byte(9, flags);
    if (flags == circle_filled) put_byte(18, 0xFF);
    call_library(lio_circle);
}

}  // namespace

void draw_line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    line_call(x1, y1, x2, y2, colour, line_kind_line);
}

void draw_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    line_call(x1, y1, x2, y2, colour, line_kind_box);
}

void fill_box(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t colour) {
    line_call(x1, y1, x2, y2, colour, line_kind_filled_box);
}

void draw_circle(int16_t x, int16_t y, int16_t radius, int16_t colour) {
    circle_call(x, y, radius, radius, colour, circle_outline);
}

void fill_circle(int16_t x, int16_t y, int16_t radius, int16_t colour) {
    circle_call(x, y, radius, radius, colour, circle_filled);
}

void draw_oval(int16_t x, int16_t y, int16_t radius_x, int16_t radius_y, int16_t colour) {
    circle_call(x, y, radius_x, radius_y, colour, circle_outline);
}

void fill_oval(int16_t x, int16_t y, int16_t radius_x, int16_t radius_y, int16_t colour) {
    circle_call(x, y, radius_x, radius_y, colour, circle_filled);
}

void paint(int16_t x, int16_t y, int16_t paint_colour, int16_t border_colour) {
    put_word(0, x);
    put_word(2, y);
    put_byte(4, paint_colour);
    put_byte(5, border_colour);
    put_word(6, static_cast<int16_t>(lio_paint_end));
    put_word(8, static_cast<int16_t>(lio_paint_start));
    call_library(lio_paint);
}
