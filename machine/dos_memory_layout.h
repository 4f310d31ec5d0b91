// How DOS memory is laid out when the machine is switched on.
#pragma once

#include <cstdint>

#include "machine/machine.h"

namespace pc98 {

// The first memory control block belongs to DOS and holds its data, among it
// the list of lists; the rest of the arena is one free block.
constexpr uint16_t dos_data_paragraphs = 8;
constexpr uint16_t list_of_lists_offset = 0x0026;  // in the first block's data segment
constexpr uint16_t dos_owner = 0x0008;              // owner word of DOS's own blocks

// The blocks' headers of an arena that is all 0.
void format_dos_arena(DosState& dos);

}  // namespace pc98
