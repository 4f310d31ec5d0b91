// MAG files decoded and encoded whole on the host, in both kinds: 16
// colours (4 bits a dot) and 256 colours (the screen mode's bit 7: one byte
// a dot, 256 palette entries), at any size the header holds. load_mag
// reads the 16-colour pictures that fit the canvas onto the machine; these
// serve the picture library for the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/decoded_picture.h"
#include "formats/refusal.h"

// Whether the file is a MAG picture that load_mag shows whole: 16 colours,
// inside the 640 x 800 canvas at its position (a 200-line picture's rows
// on two lines each). Also true for a file whose header cannot be read,
// which load_mag then refuses in its own words.
bool mag_fits_machine(const uint8_t* data, size_t size);
// Whether the header says 256 colours (the screen mode's bit 7).
bool mag_has_256_colours(const uint8_t* data, size_t size);

// The picture of a MAG file: its own rectangle (x1..x2, y1..y2 as the
// header gives them, one row a picture row for a 200-line picture), its
// palette as stored, its free text as the comment. The sections are read
// at the header's offsets (an offset past the end of the file: right
// behind the section before), and what they lack reads as 0, as load_mag
// reads it, the row where the data ran out in data_end; a copy from above
// the first row or left of a row's first unit repeats dots of colour 0.
// Refusal::none, or why the file was refused: not_format (no signature, no
// end of the free text), damaged (a header or palette cut short, an
// upside-down rectangle), too_large (more dots than
// decoded_picture_max_dots), no_memory.
Refusal decode_mag_picture(const uint8_t* data, size_t size, DecodedPicture& picture);

// The picture as a MAG file: 16 colours when its palette has at most 16
// entries, 256 otherwise; at its position (x1 = x, y1 = y), 200-line when
// doubled; the free text the system's writer gives ("PC98 ", the user's
// name, the writer). Empty when the picture cannot be one: no dots, a
// rectangle past what the header's words hold, a palette of more than 256
// entries or a dot outside the palette.
std::vector<uint8_t> encode_mag_picture(const DecodedPicture& picture);
