// MAKI pictures: 640 x 400 (or 200-line) 16-colour files that begin
// "MAKI01", read into the whole draw page.
#pragma once

#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

// Reads the file, sets the 16 palette entries, echoes its free text and
// replaces the whole draw page at once. none when it read the file; the
// save area is not changed. A given info gets the picture: the whole page, its
// variant, 200-line flag, free text and palette.
Refusal load_maki(FormatContext& context, const char* path, PictureInfo* info = nullptr);

// Writes the whole page on view as a variant A MAKI picture with the
// palette as stored (tone not applied) and the user's name in its text.
// 0, or -1 after a message; a failed save leaves any older file of the name
// as it was.
int save_maki(FormatContext& context, const char* path);
