// PNG pictures: any PNG read into the 800-line canvas in 16 colours, and
// indexed PNGs of 4 bits a dot written from it.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

// Reads the file into the top-left corner of the canvas, lines 400..799 on
// the page that is not the draw page, and takes its colours into the
// palette. On success the area gets the picture's rectangle from (0, 0) to
// its last column and last line, `info` (when given) what was read, and the
// result is none; otherwise the canvas, the palette and the area are
// untouched.
Refusal load_png(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info = nullptr);

// Writes the canvas rectangle (tx, ty)-(bx, by) as an indexed PNG: the dots'
// colour indices, the 16 palette entries as stored (the tone not applied),
// the user name and the comment (Shift_JIS; nullptr for the system's own) as
// UTF-8 text. 0, or -1 after a message; a failed save leaves any older file
// of the name as it was.
int save_png(FormatContext& context, const char* path, const SaveArea& area, const char* comment);
inline int save_png(FormatContext& context, const char* path, const SaveArea& area) {
    return save_png(context, path, area, nullptr);
}

// Whether pictures of more than 16 colours are dithered when reduced: as
// ZPX_DITHER says (on unless it is "off") until the context is told otherwise.
void set_png_dithering(FormatContext& context, PngDithering choice);
bool png_dithering(const FormatContext& context);
