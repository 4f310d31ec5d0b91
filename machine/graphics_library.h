// The ROM graphics library behind software interrupts A0h..A9h. A call gets
// the work area (DS) and the offset of a parameter block in it (BX), reads the
// block in the library's layout and draws into the page selected for plane
// memory, clipped to 640 x 400.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

constexpr uint16_t library_rom_segment = 0xF990;

// Copies the library's entry table from ROM into vectors A0h..A9h (and CEh),
// and points vector C5h at a return-from-interrupt of the system's.
void install_library_vectors();

// Software interrupt `function` (A0h..A9h). Returns AH: 0 on success. A vector
// that does not lead into the library ROM (never installed) returns FFh.
uint8_t graphics_library_call(uint8_t function, uint8_t* work, size_t work_size,
                              uint16_t block_offset);

// ROM bytes of the library segment (F990h); others read FFh.
uint8_t rom_byte(uint16_t segment, uint16_t offset);

}  // namespace pc98
