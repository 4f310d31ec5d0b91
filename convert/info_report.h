// --info and --json: what a reader found in one file.
#pragma once

#include <string>

#include "formats/picture_info.h"

// Where the colours of a picture of the plane or FRM formats came from: the
// palette file of the same name beside it, found or missing.
struct CompanionPalette {
    bool applies = false;  // the format takes one (planes: .ALG, FRM: .PAL)
    bool found = false;
    std::string name;      // as shown (see shown_name)
};

// Where the file places the picture: its position on the canvas, or the one
// its file gives where the reader drew it elsewhere (a Pi picture's).
int picture_x(const PictureInfo& info);
int picture_y(const PictureInfo& info);
// The picture's own size: a 200-line picture counts its rows once.
int picture_width(const PictureInfo& info);
int picture_height(const PictureInfo& info);

// A block of "  key: value" lines under the file's name, ending in an empty
// line; a picture whose data ran out has a "damaged:" line.
std::string info_block(const std::string& file, const PictureInfo& info, const CompanionPalette& companion = {});
// One JSON object on one line; a picture whose data ran out has a
// "damaged" member: {"row": whole rows, "rows": the picture's rows}.
std::string info_json(const std::string& file, const PictureInfo& info, const CompanionPalette& companion = {});

// Text from a file made safe for a terminal: control characters become "?".
std::string printable(const std::string& utf8);

// A file name (bytes, as the host has them) for a message: what is UTF-8
// stays as it is, every other byte, and the control characters, become \xFF
// and the like.
std::string shown_name(const std::string& bytes);
