#include "display/screen.h"

#include "display/drawing.h"
#include "machine/graphics_library.h"
#include "machine/pc98.h"

constinit thread_local SaveArea save_area = {0, 0, 639, 399};
constinit thread_local uint8_t view_page = 0;
constinit thread_local uint8_t draw_page = 0;

int16_t select_canvas_line(int16_t y) {
    if (y < 400) {
        pc98::select_draw_page(draw_page);
        return y;
    }
    pc98::select_draw_page(static_cast<uint8_t>(1 - draw_page));
    return static_cast<int16_t>(y - 400);
}

void set_tile_colour(int16_t colour) {
    for (int k = 0; k < 4; ++k) {
        uint8_t tile = (colour >> k) & 1 ? 0xFF : 0x00;
        pc98::write_tile_register(tile);
        pc98::set_bios_byte(static_cast<uint16_t>(pc98::bios_tile_b + k), tile);
    }
}

void pset(int16_t x, int16_t y, int16_t colour) {
    if (x < 0 || x > 639 || y < 0 || y > 799 || colour < 0 || colour > 15) return;
    int16_t line = select_canvas_line(y);
    pc98::disable_interrupts();
    pc98::set_charger_mode(pc98::charger_rmw);
    set_tile_colour(colour);
    pc98::plane_write(pc98::plane_segment_b, static_cast<uint16_t>(line * 80 + x / 8),
                      static_cast<uint8_t>(0x80 >> (x % 8)));
    pc98::set_charger_mode(pc98::charger_off);
    pc98::enable_interrupts();
}

uint8_t read_pixel(int16_t x, int16_t y) {
    if (x < 0 || x > 639 || y < 0 || y > 799) return 16;
    int16_t line = select_canvas_line(y);
    uint16_t offset = static_cast<uint16_t>(line * 80 + x / 8);
    uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
    uint8_t colour = 0;
    for (int k = 0; k < 4; ++k)
        if ((pc98::plane_read(pc98::plane_segments[k], offset) & mask) == mask) colour |= 1 << k;
    return colour;
}

void clear_graphics() { pc98::graphics_library_call(0xA5, lio_work, lio_work ? lio_work_size : 0, 0); }
