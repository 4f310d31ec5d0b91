// The converter's PNG output: every PNG it writes goes through here.
#pragma once

#include <cstdint>
#include <string>

#include "convert/canvas_image.h"

// Writes the dots with the 16 colours (components 0..15, scaled by 17) and
// the picture's comment (UTF-8, none when empty) to path, created or
// truncated; a failed write removes it. The converter writes into a folder
// of its own and renames the file into place, so no temporary file of its
// own is needed here. False with the reason in error.
bool write_picture_png(const std::string& path, const IndexImage& image, const uint8_t colours[16][3],
                       const std::string& comment, std::string& error);
