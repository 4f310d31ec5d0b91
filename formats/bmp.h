// BMP pictures: device-independent bitmaps of 1 or 4 bits per dot, plain or
// run-length encoded, read into the 800-line canvas and written from it.
#pragma once

#include <cstdint>

#include "formats/picture_info.h"

struct BmpColour {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t reserved;
};

// The colour table of the last BMP read or written, one for the whole run
// (the thread's, as its machine is). A file with fewer colours leaves the
// entries it does not supply as they were.
constexpr int bmp_colour_entries = 16;
extern thread_local constinit BmpColour bmp_colour_table[bmp_colour_entries];

// Reads the file into the top-left corner of the canvas and takes its colours
// into the palette. On success bx and by get the picture's last column and
// last line and the result is 0; otherwise they are untouched and the result
// is -1 (a file refused for its size has already set the palette). A given
// info gets the picture, its variant and palette.
int load_bmp(const char* path, int16_t& bx, int16_t& by, PictureInfo* info = nullptr);

// Writes the canvas rectangle (tx, ty)-(bx, by) as a 4-bit uncompressed file
// with the palette as its colour table. 0, or -1 after a message; a failed
// save leaves any older file of the name as it was.
int save_bmp(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by);
