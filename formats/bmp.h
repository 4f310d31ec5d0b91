// BMP pictures: device-independent bitmaps of 1 or 4 bits per dot, plain or
// run-length encoded, read into the 800-line canvas and written from it.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

// Reads the file into the top-left corner of the canvas and takes its colours
// into the palette, through the context's colour table. On success the area
// gets the picture's rectangle from (0, 0) to its last column and last line
// and the result is none; a refused file leaves the area untouched (a file
// refused for its size has already set the palette). A given info gets the
// picture, its variant and palette.
Refusal load_bmp(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info = nullptr);

// Writes the canvas rectangle (tx, ty)-(bx, by) as a 4-bit uncompressed file
// with the palette as its colour table, which the context keeps. 0, or -1
// after a message; a failed save leaves any older file of the name as it was.
int save_bmp(FormatContext& context, const char* path, const SaveArea& area);
