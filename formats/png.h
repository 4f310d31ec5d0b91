// PNG pictures: any PNG read into the 800-line canvas in 16 colours, and
// indexed PNGs of 4 bits a dot written from it.
#pragma once

#include <cstdint>

#include "formats/picture_info.h"

// Reads the file into the top-left corner of the canvas, lines 400..799 on
// the page that is not the draw page, and takes its colours into the
// palette. On success bx and by get the picture's last column and last line,
// `info` (when given) what was read, and the result is 0; otherwise the
// canvas, the palette, bx and by are untouched and the result is -1 after a
// message.
int load_png(const char* path, int16_t& bx, int16_t& by, PictureInfo* info = nullptr);

// Writes the canvas rectangle (tx, ty)-(bx, by) as an indexed PNG: the dots'
// colour indices, the 16 palette entries as stored (the tone not applied),
// the user name and the comment (Shift_JIS; nullptr for the system's own) as
// UTF-8 text. 0, or -1 after a message; a failed save leaves any older file
// of the name as it was.
int save_png(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by, const char* comment);
inline int save_png(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by) {
    return save_png(path, tx, ty, bx, by, nullptr);
}

// Whether pictures of more than 16 colours are dithered when reduced: as
// ZPX_DITHER says (on unless it is "off") until chosen otherwise here.
enum class PngDithering : uint8_t { from_environment, on, off };
void set_png_dithering(PngDithering choice);
bool png_dithering();
