// PNG pictures decoded whole on the host in up to 256 colours, for the
// writers of 256-colour files. load_png puts PNG pictures on the canvas in
// 16 colours; this keeps what the 16 cannot.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/decoded_picture.h"
#include "formats/refusal.h"

// The picture of a PNG file, composed over black as load_png composes it:
// a palette picture keeps its indices and its palette exactly (entries
// past the highest index a dot uses left out); any other picture of at most
// 256 distinct colours gets them in the order they first appear; a picture
// of more is reduced to 256 by libimagequant, dithered when `dither` is
// set (as png_dithering tells load_png). The "Comment" text becomes the
// comment (Shift_JIS).
// Refusal::none, or not_format (no signature), damaged, too_large (more
// dots than decoded_picture_max_dots), no_memory.
Refusal decode_png_picture(const uint8_t* data, size_t size, DecodedPicture& picture, bool dither = true);
