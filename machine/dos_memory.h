// DOS memory: the arena of conventional memory in the machine, its memory
// control block chain, the running program's PSP and environment block, and
// the interrupt vector table.
#pragma once

#include <cstdint>

namespace pc98 {

// A pointer to `length` bytes at segment:offset of DOS memory, or nullptr
// when any of them lies outside the arena.
uint8_t* dos_far_pointer(uint16_t segment, uint16_t offset, uint32_t length);
uint8_t dos_peek(uint16_t segment, uint16_t offset);              // 0 outside the arena
uint16_t dos_peek_word(uint16_t segment, uint16_t offset);
void dos_poke(uint16_t segment, uint16_t offset, uint8_t value);  // ignored outside
void dos_poke_word(uint16_t segment, uint16_t offset, uint16_t value);

// Function 52h: the list of lists; the word before it is the first MCB's segment.
void dos_list_of_lists(uint16_t& segment, uint16_t& offset);
// Function 48h: allocates paragraphs, owned by the running program.
// Returns 0, or 8 (not enough memory) with the largest free size in `largest`.
int dos_allocate(uint16_t paragraphs, uint16_t& segment, uint16_t* largest = nullptr);
// Function 49h: frees the block whose data starts at `segment`. 0, or 9 (bad block).
int dos_free(uint16_t segment);
// Function 62h.
uint16_t dos_psp();
constexpr uint16_t psp_environment = 0x2C;  // word: segment of the environment block

// A program starts: a PSP and an environment block are allocated for it
// (blocks left by a program that never ended are freed first). At its end,
// every block it owns is freed; blocks that own themselves stay.
void dos_start_program();
void dos_end_program();

// Functions 35h and 25h; a vector is segment << 16 | offset.
uint32_t dos_get_vector(uint8_t number);
void dos_set_vector(uint8_t number, uint32_t vector);

}  // namespace pc98
