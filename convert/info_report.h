// --info and --json: what a reader found in one file.
#pragma once

#include <string>

#include "formats/picture_info.h"

// The picture's own size: a 200-line picture counts its rows once.
int picture_width(const PictureInfo& info);
int picture_height(const PictureInfo& info);

// A block of "  key: value" lines under the file's name, ending in an empty
// line; a picture whose data ran out has a "damaged:" line.
std::string info_block(const std::string& file, const PictureInfo& info);
// One JSON object on one line; a picture whose data ran out has a
// "damaged" member: {"row": whole rows, "rows": the picture's rows}.
std::string info_json(const std::string& file, const PictureInfo& info);

// Text from a file made safe for a terminal: control characters become "?".
std::string printable(const std::string& utf8);
