// Pi pictures: 16-colour files that begin "Pi", drawn from the top-left
// corner of the canvas.
#pragma once

#include <cstdint>

#include "display/screen.h"
#include "formats/format_context.h"
#include "formats/picture_info.h"
#include "formats/refusal.h"

// Reads the file, sets the 16 palette entries, echoes its comment and puts
// its dots on the canvas from (0, 0). none when the whole picture (as much
// of it as the canvas holds) is drawn; a damaged file has been reported by
// the read that found it short. The save area is not changed. A given info
// gets the picture as far as the canvas holds it, its comment and palette.
Refusal load_pi(FormatContext& context, const char* path, PictureInfo* info = nullptr);

// Writes the canvas rectangle (tx, ty)-(bx, by), inclusive, cut to the
// canvas and put in order, with the palette as stored (tone not applied)
// and the user's name in the comment, as a 16-colour Pi file. 0, or -1
// after a message; a failed save leaves any older file of the name as it was.
int save_pi(FormatContext& context, const char* path, const SaveArea& area);
