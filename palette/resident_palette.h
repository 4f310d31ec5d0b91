// The resident palette: a palette block in a DOS memory block of its own,
// owned by itself and named "StayPal", so that it outlives the program and the
// next run (or any other program) finds it by its signature "pal98 grb".
#pragma once

#include <cstdint>

#include "palette/palette.h"

constexpr char resident_signature[] = "pal98 grb";  // nine bytes, then 00h
constexpr char resident_owner_name[] = "StayPal";   // MCB bytes 8..15, NUL-padded
constexpr uint16_t resident_paragraphs = sizeof(PaletteBlock) / 16;

// Walks the memory control block chain from the list of lists; the first
// owned block whose data starts with the signature, or nullptr.
PaletteBlock* find_resident_palette();
// Moves the colours and the tone into a new resident block and makes it the
// palette. nullptr when the palette is already resident, or when DOS has no
// room (after the shortage message; the palette stays as it was).
PaletteBlock* create_resident_palette();
// Moves the colours and the tone back into a private block and frees the
// resident one. -1 when the palette is private, or when no private block can
// be had (after the shortage message; the resident palette stays in use).
int release_resident_palette();
// The DOS segment of a block in DOS memory.
uint16_t palette_segment(const PaletteBlock* block);

// Draws the 16 entries as swatches on the page shown, with their values in
// three rows of text under them; the palette's own entries are kept.
void show_palette_swatches(const PaletteEntry* entries);

// The commands MAKEP, RMP and VIEWP.
int make_resident_command();
int release_resident_command();
int view_palette_command();
