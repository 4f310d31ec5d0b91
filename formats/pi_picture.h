// Pi files decoded and encoded whole on the host, in both kinds: 4 planes
// (16 colours) and 8 planes (256 colours, a colour code of up to 14 bits),
// at any size the header holds (65,535 x 65,535 dots, within
// decoded_picture_max_dots). load_pi draws 16-colour pictures onto the
// canvas; these serve the picture library for the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/decoded_picture.h"
#include "formats/refusal.h"

// Whether the file is a Pi picture that load_pi shows whole: 4 planes, at
// most 640 x 800 dots. Also true for a file whose header cannot be read,
// which load_pi then refuses in its own words.
bool pi_fits_machine(const uint8_t* data, size_t size);
// Whether the header says 8 planes (256 colours).
bool pi_has_256_colours(const uint8_t* data, size_t size);

// The picture of a Pi file with its palette as stored, its comment, and the
// position its extension data gives (tag 1; (0, 0) without one). A bit
// stream that ends before the picture does ends it before the code it ends
// in, as load_pi draws it: the dots from there on are 0, and data_end says
// so. Refusal::none, or why the file was refused: not_format (no
// signature, planes other than 4 or 8), unsupported_variant (a mode other
// than 0), damaged (a header cut short, no dots), too_large (more dots than
// decoded_picture_max_dots), no_memory.
Refusal decode_pi_picture(const uint8_t* data, size_t size, DecodedPicture& picture);

// The picture as a Pi file: 4 planes when its palette has at most 16
// entries, 8 otherwise; the comment the system's writer gives (the user's
// name, the writer); an extension record of the position when it is not
// (0, 0). Empty when the picture cannot be one: no dots, wider or taller
// than 65,535, a position past 65,535, a palette of more than 256 entries
// or a dot outside the palette.
std::vector<uint8_t> encode_pi_picture(const DecodedPicture& picture);
