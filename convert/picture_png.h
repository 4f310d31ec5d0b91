// The converter's PNG output: every PNG it writes goes through here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "convert/canvas_image.h"
#include "formats/decoded_picture.h"

// Writes the dots with the 16 colours (components 0..15, scaled by 17) and
// the picture's comment (UTF-8, none when empty) to path, created or
// truncated; a failed write removes it. The converter writes into a folder
// of its own and renames the file into place, so no temporary file of its
// own is needed here. False with the reason in error.
bool write_picture_png(const std::string& path, const IndexImage& image, const uint8_t colours[16][3],
                       const std::string& comment, std::string& error);

// The same with up to 256 colours of 8 bits a component, written as they
// are: 8 bits a dot for more than 16 of them, else 4.
bool write_wide_picture_png(const std::string& path, const IndexImage& image,
                            const std::vector<PictureColour>& palette, const std::string& comment,
                            std::string& error);
