/*
 * Copies the rectangle and current palette into info; variant, doubled and comment stay untouched.
 */
#include "formats/picture_info.h"

#include "palette/palette.h"

void note_picture(PictureInfo* info, const char* format, int x1, int y1, int x2, int y2) {
    if (!info) return;
    // Only the pointer is kept, so the text must outlive info.
    info->format = format;
    info->x1 = x1, info->y1 = y1, info->x2 = x2, info->y2 = y2;
    for (int i = 0; i < 16; ++i) {
        const PaletteEntry& entry = palette->entries[i];
        info->palette[i][0] = entry.red;
        info->palette[i][1] = entry.green;
        info->palette[i][2] = entry.blue;
    }
    // Set unconditionally; note_page overwrites it afterwards for files without colours.
    info->has_palette = true;
}
