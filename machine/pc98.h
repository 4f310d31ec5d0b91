// The platform operations of the PC-9801 display hardware that the system
// calls. Each writes the very ports and BIOS bytes of the real machine; the
// device models behind port_out turn those writes into machine state.
#pragma once

#include <cstdint>

namespace pc98 {

// Plane memory segments in plane order B, R, G, E.
constexpr uint16_t plane_segment_b = 0xA800;
constexpr uint16_t plane_segment_r = 0xB000;
constexpr uint16_t plane_segment_g = 0xB800;
constexpr uint16_t plane_segment_e = 0xE000;
extern const uint16_t plane_segments[4];

// Plane memory of the page selected with select_draw_page, through the
// charger. Offsets outside 0..31999 and segments that are no plane are
// ignored on writing and read as 0.
void plane_write(uint16_t segment, uint16_t offset, uint8_t value);
uint8_t plane_read(uint16_t segment, uint16_t offset);
// Block moves of `count` bytes from `offset`, as a string move would make
// them; bytes past 31999 are left out (and read as 0).
void plane_write_block(uint16_t segment, uint16_t offset, const uint8_t* bytes, uint32_t count);
void plane_read_block(uint16_t segment, uint16_t offset, uint8_t* bytes, uint32_t count);
// A run of `count` charger writes to consecutive bytes from `offset`: for
// byte i, four tile register writes of tiles[4i..4i+3], then values[i]
// written to `segment` as plane_write writes it; with `bios_tiles`, each
// tile also goes into its BIOS byte (0496h + its place in the four), as the
// BIOS-keeping drawers do. Plane memory, the tile registers and the BIOS
// bytes end exactly as that sequence of single calls leaves them.
void plane_write_tiled_run(uint16_t segment, uint16_t offset, const uint8_t* tiles, const uint8_t* values,
                           uint32_t count, bool bios_tiles);

void select_view_page(uint8_t page);   // A4h
void select_draw_page(uint8_t page);   // A6h

constexpr uint8_t display_on = 0x0D;
constexpr uint8_t display_off = 0x0C;
void set_graphics_display(uint8_t command);  // A2h: 0Dh on, 0Ch off
void set_text_display();                     // 62h: 0Dh

// Writes A8h index, AAh green, ACh red, AEh blue; a component above 15 is
// written as 15.
void write_palette_register(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);

// Returns at the start of the next vertical retrace.
void wait_vsync();

// 7Ch with its copy in BIOS byte 0495h.
constexpr uint8_t charger_rmw = 0xC0;
constexpr uint8_t charger_tile_write = 0x80;
constexpr uint8_t charger_off = 0x00;
void set_charger_mode(uint8_t mode);
// The charger without the BIOS copy, for the users of tile-write mode.
void set_charger_mode_port_only(uint8_t mode);
// One 7Eh write; four follow a mode write, in plane order B, R, G, E.
void write_tile_register(uint8_t value);

// Scroll: shows lines l..399 then 0..l-1 of the page, l = line mod 400.
void set_display_start(int16_t line, uint8_t wide_flag);
uint8_t wide_display_flag();  // 40h when bit 2 of BIOS byte 054Dh is set

// BIOS data area 0000:0400h..05FFh; other addresses read 0 and ignore writes.
uint8_t bios_byte(uint16_t address);
void set_bios_byte(uint16_t address, uint8_t value);
constexpr uint16_t bios_charger_mode = 0x0495;
constexpr uint16_t bios_tile_b = 0x0496;  // 0496h..0499h: tiles B, R, G, E
constexpr uint16_t bios_display_mode = 0x054D;

// Maskable interrupts. The host has none to hold off; the calls keep the
// order the hardware needs and let tests check that the charger is only on
// while interrupts are off.
void disable_interrupts();
void enable_interrupts();
bool interrupts_enabled();

}  // namespace pc98
