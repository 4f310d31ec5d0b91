// BMP pictures of 8 bits a dot decoded whole on the host with their colours
// kept, for the writers of 256-colour files. load_bmp dithers them to 16
// colours on the canvas.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/decoded_picture.h"
#include "formats/refusal.h"

// Whether the file is a BMP picture of 8 bits a dot.
bool bmp_is_eight_bit(const uint8_t* data, size_t size);

// The picture of an 8-bit BMP file, uncompressed or RLE8, laid out as
// load_bmp reads it: the colour table right behind the header (of as many
// entries as the header counts, else 256), the rows right behind the table,
// bottom row first (top row first for a negative height, uncompressed);
// bytes past the file's end read as 0 (data_end tells the row where they
// ran out, counted in the file's order), run-length codes never leave the
// row, rows after an end-of-picture code are index 0. The dots are the
// file's values, the palette the table's entries up to the highest value a
// dot has (one past the table black). Refusal::none, or not_format (no
// signature), unsupported_variant (not 8 bits a dot, RLE4), damaged (a
// header or colour table cut short, no width or height, run-length rows top
// row first), too_large (more dots
// than decoded_picture_max_dots), no_memory.
Refusal decode_bmp_picture(const uint8_t* data, size_t size, DecodedPicture& picture);
