// ZPF pictures: the system's own compressed format, a rectangle of the four
// planes of the 800-line canvas with its palette, read back where it was taken.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

// Reads the file into the canvas at the rectangle it gives and sets the 16
// palette entries. The area gets the file's rectangle as soon as its header
// is read, also when a shortage of memory stops the load afterwards; a file
// that is refused otherwise leaves it untouched. A given info gets the dots
// the file really holds (the byte columns from tx / 8 up to bx / 8 and the
// lines ty up to by, both ends exclusive), the comment and the palette.
Refusal load_zpf(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info = nullptr);

// Writes the canvas rectangle (tx, ty)-(bx, by), cut to the canvas, and the
// palette as a ZPF file; like the reader, it stores the byte columns up to
// the one before bx's and the lines up to by - 1. 0, or -1 after a message; a
// failed save leaves any older file of the name as it was.
int save_zpf(FormatContext& context, const char* path, const SaveArea& area);
