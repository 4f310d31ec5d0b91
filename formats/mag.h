// MAG pictures: 16-colour files that begin "MAKI02  ", read into the draw
// page and written from the page on view.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

// A unit (4 dots) with flag k repeats the unit dx units to the left and dy
// decoded rows up. Row 0 stands for flag 0, new dots from the pixel data.
struct MagCopyPosition {
    uint8_t dx;
    uint8_t dy;
};
extern const MagCopyPosition mag_copy_positions[16];

// The order in which the writer tries copy positions for a unit.
extern const uint8_t mag_search_order[15];

// Reads the file into the draw page at the position it gives, sets the 16
// palette entries and echoes its free text; copies from above the first row
// come from the context's history. On success the area gets the rectangle
// the header gives (x1, y1, x2, y2) and the result is none; a refused file
// leaves it untouched. A given info gets the picture: rectangle, 200-line
// flag, free text and palette.
Refusal load_mag(FormatContext& context, const char* path, SaveArea& area, PictureInfo* info = nullptr);

// Writes the picture on view from (0, 0) to the area's (bx, by) as a MAG
// file; tx and ty are not used. 0, or -1 after a message; a failed save
// leaves any older file of the name as it was.
int save_mag(FormatContext& context, const char* path, const SaveArea& area);
