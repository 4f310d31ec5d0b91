// MAG pictures: 16-colour files that begin "MAKI02  ", read into the draw
// page and written from the page on view.
#pragma once

#include <cstdint>

#include "formats/picture_info.h"

// A unit (4 dots) with flag k repeats the unit dx units to the left and dy
// decoded rows up. Row 0 stands for flag 0, new dots from the pixel data.
struct MagCopyPosition {
    uint8_t dx;
    uint8_t dy;
};
extern const MagCopyPosition mag_copy_positions[16];

// The order in which the writer tries copy positions for a unit.
extern const uint8_t mag_search_order[15];

// Units of the last 16 decoded rows, 256 slots a row; unit u of row j lives
// in slot (j mod 16) * 256 + u. Zero at start, kept from picture to picture,
// so a copy from above a picture's first row repeats the picture before.
// The thread's: pictures read on several threads at once keep apart.
constexpr int mag_history_slots = 4096;
extern thread_local constinit uint16_t mag_history[mag_history_slots];

// Reads the file into the draw page at the position it gives, sets the 16
// palette entries and echoes its free text. On success the four results get
// the rectangle the header gives (x1, y1, x2, y2) and the result is 0;
// otherwise they are untouched and the result is -1. A given info gets the
// picture: rectangle, 200-line flag, free text and palette.
int load_mag(const char* path, int16_t& tx, int16_t& ty, int16_t& bx, int16_t& by,
             PictureInfo* info = nullptr);

// Writes the picture on view from (0, 0) to (bx, by) as a MAG file; tx and ty
// are not used. 0, or -1 after a message; a failed save leaves any older file
// of the name as it was.
int save_mag(const char* path, int16_t tx, int16_t ty, int16_t bx, int16_t by);
