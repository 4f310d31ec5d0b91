// The graphics library ROM: its entry table at F990h and the functions behind
// the vectors it installs.
#include "machine/graphics_library.h"

#include <cstring>

#include "machine/dos_memory.h"
#include "machine/graphics_library_shapes.h"
#include "machine/machine.h"
#include "machine/monitor_hooks.h"

namespace pc98 {

namespace {

constexpr uint8_t first_function = 0xA0;
constexpr uint8_t function_count = 10;         // A0h..A9h
constexpr uint16_t entry_table_offset = 0x0006;
constexpr uint16_t entry_base = 0x0100;        // entry i lies at 0100h + 10h * i
constexpr uint16_t ce_entry = 0x0200;
constexpr uint16_t ce_table_offset = 0x0046;

using LibraryFunction = uint8_t (*)(uint8_t* work, size_t work_size, uint16_t block);

uint8_t lio_succeed(uint8_t*, size_t, uint16_t) { return 0; }

// Clears all four planes of the page shown and of the page selected for drawing.
uint8_t lio_clear(uint8_t*, size_t, uint16_t) {
    note_view_page_write();
    std::memset(machine->planes[machine->view_page & 1], 0, sizeof machine->planes[0]);
    std::memset(machine->planes[machine->access_page & 1], 0, sizeof machine->planes[0]);
    return 0;
}

// Functions this model does not provide answer as the ROM does to a bad call.
const LibraryFunction functions[function_count] = {
    lio_succeed,  // A0h initialise
    lio_succeed,  // A1h screen mode
    nullptr,      // A2h
    lio_succeed,  // A3h colour mode
    nullptr,      // A4h
    lio_clear,    // A5h clear
    nullptr,      // A6h
    library_line,    // A7h line and box
    library_circle,  // A8h circle and ellipse
    library_paint,   // A9h paint
};

uint16_t rom_word(uint16_t offset) { return rom_byte(library_rom_segment, offset) | (rom_byte(library_rom_segment, offset + 1) << 8); }

}  // namespace

uint8_t rom_byte(uint16_t segment, uint16_t offset) {
    if (segment != library_rom_segment) return 0xFF;
    if (offset == 0) return function_count;
    if (offset >= entry_table_offset && offset < entry_table_offset + 4 * function_count) {
        unsigned i = (offset - entry_table_offset) / 4, byte = (offset - entry_table_offset) % 4;
        uint16_t entry = static_cast<uint16_t>(entry_base + 0x10 * i);
        return byte == 0 ? entry & 0xFF : byte == 1 ? entry >> 8 : 0;
    }
    if (offset == ce_table_offset) return ce_entry & 0xFF;
    if (offset == ce_table_offset + 1) return ce_entry >> 8;
    return 0xFF;
}

void install_library_vectors() {
    uint8_t n = rom_byte(library_rom_segment, 0);
    for (uint8_t i = 0; i < n; ++i)
        dos_set_vector(static_cast<uint8_t>(first_function + i),
                       (uint32_t{library_rom_segment} << 16) | rom_word(static_cast<uint16_t>(entry_table_offset + 4 * i)));
    dos_set_vector(0xCE, (uint32_t{library_rom_segment} << 16) | rom_word(ce_table_offset));
    dos_set_vector(0xC5, system_iret_vector);
}

uint8_t graphics_library_call(uint8_t function, uint8_t* work, size_t work_size, uint16_t block_offset) {
    uint32_t vector = dos_get_vector(function);
    if (function < first_function || function >= first_function + function_count) return 0xFF;
    unsigned i = function - first_function;
    if (vector != ((uint32_t{library_rom_segment} << 16) | (entry_base + 0x10 * i))) return 0xFF;
    LibraryFunction f = functions[i];
    return f ? f(work, work_size, block_offset) : 0xFF;
}

}  // namespace pc98
